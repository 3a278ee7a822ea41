#include "app/font_warmup.h"

#include <fontconfig/fontconfig.h>

#include <future>

namespace zorblax {
namespace {

// Only the window's thread starts and awaits the loading.
std::future<void>& warmup() {
    static std::future<void> loading;
    return loading;
}

}  // namespace

void start_font_warmup() {
    if (warmup().valid()) return;
    // FcInit makes fontconfig's default configuration; Qt's font database later finds
    // it made and uses it.
    warmup() = std::async(std::launch::async, [] { FcInit(); });
}

void await_font_warmup() {
    if (warmup().valid()) warmup().get();
}

}  // namespace zorblax
