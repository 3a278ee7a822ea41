#include "app/font_warmup.h"

#include "base/worker_queue.h"

#include <fontconfig/fontconfig.h>

#include <memory>

namespace zorblax {
namespace {

// Only the window's thread starts and awaits the loading.
std::unique_ptr<WorkerQueue>& warmup() {
    static std::unique_ptr<WorkerQueue> loading;
    return loading;
}

}  // namespace

void start_font_warmup() {
    if (warmup()) return;
    warmup() = std::make_unique<WorkerQueue>(WorkerQueue::Options{.threads = 1});
    // FcInit makes fontconfig's default configuration; Qt's font database later finds
    // it made and uses it.
    warmup()->push([] { FcInit(); });
}

void await_font_warmup() {
    // The queue's end waits for the loading and ends its thread.
    warmup().reset();
}

}  // namespace zorblax
