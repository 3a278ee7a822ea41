/*
 * Holds the shared engine and key verdicts and signals their changes. start() sets both before it
 * emits either signal, so a slot on engine_changed already reads the new validation.
 */
#include "app/session.h"

#include "services/image_generator.h"

#include <utility>

namespace zorblax {

const ServiceStatus* Session::status(KeyedService service) const {
    return validation_ ? validation_->find(service) : nullptr;
}

bool Session::available(KeyedService service) const {
    // After fail() the old verdicts remain and may still say available, so the engine is tested
    // first.
    if (!engine_) return false;
    const ServiceStatus* verdict = status(service);
    return verdict && verdict->available;
}

void Session::start(std::shared_ptr<ImageGenerator> engine, const ValidationStatus& validation) {
    engine_ = std::move(engine);
    validation_ = validation;
    emit engine_changed();
    emit validation_changed();
}

void Session::fail() {
    engine_.reset();
    emit engine_changed();
}

void Session::set_hf_verdict(const TokenCheckResult& verdict) {
    // Before the first checks there is no result to amend, so the verdict is dropped.
    if (!validation_) return;
    ServiceStatus& huggingface = (*validation_)[KeyedService::HuggingFace];
    huggingface.available = verdict.available;
    huggingface.error = verdict.error;
    huggingface.problem = verdict.problem;
    emit validation_changed();
}

}  // namespace zorblax
