#include "app/session.h"

#include "services/image_generator.h"

#include <utility>

namespace zorblax {

const ServiceStatus* Session::status(KeyedService service) const {
    if (!validation_) return nullptr;
    switch (service) {
        case KeyedService::Gemini: return &validation_->gemini;
        case KeyedService::OpenAI: return &validation_->openai;
        case KeyedService::HuggingFace: return &validation_->huggingface;
    }
    return nullptr;
}

bool Session::available(KeyedService service) const {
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
    if (!validation_) return;
    validation_->huggingface.available = verdict.available;
    validation_->huggingface.error = verdict.error;
    validation_->huggingface.problem = verdict.problem;
    emit validation_changed();
}

}  // namespace zorblax
