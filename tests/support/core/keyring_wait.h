#pragma once

#include "config/key_store.h"

#include <QEventLoop>
#include <QTimer>

#include <functional>
#include <optional>

namespace zorblax::test {

/** Starts a request of the store and runs the event loop until its callback; nullopt
 *  when none came (the loop gives up after ten seconds, so a broken test fails instead
 *  of hanging). */
inline std::optional<KeyringOutcome> finish(const std::function<void(KeyStore::Done)>& request) {
    std::optional<KeyringOutcome> outcome;
    QEventLoop loop;
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    request([&](const KeyringOutcome& o) {
        outcome = o;
        loop.quit();
    });
    if (!outcome) loop.exec();
    return outcome;
}

}  // namespace zorblax::test
