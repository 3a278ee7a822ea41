#pragma once

#include "credentials/credential_registry.h"
#include "services/generation.h"
#include "services/image_source.h"
#include "services/option_rules.h"
#include "services/retry_policy.h"
#include "services/service_gate.h"

#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace zorblax {

class APIConfiguration;
struct ServiceSettings;

using ImageSources = std::map<ServiceId, std::unique_ptr<ImageSource>>;

/**
 * One image service, whole: its description and what it does beyond sending a
 * request. registration<Source>() fills it from the source class; a function the
 * class does not define takes the default named beside it.
 */
struct ServicePlugin {
    ServiceDescription description;
    std::unique_ptr<ImageSource> (*make)(const SourceContext&) = nullptr;
    /** The option rules of one of its models. Default: one fixed size, 1024 x 1024,
     *  nothing else. */
    ServiceOptionRules (*rules)(std::string_view model) = nullptr;
    /** The model a request uses now. Default: "" (the service has one). */
    std::string (*model)(const ModelContext&) = nullptr;
    /** How many requests may run at once, and how far apart. Default:
     *  ZORBLAX_REQUESTS_PER_SERVICE at once, no spacing. */
    ServiceLimits (*limits)(const ServiceSettings&) = nullptr;
    /** What the Queue tab says about the limits now; "" (the default) for nothing. */
    std::string (*limits_note)(const ServiceSettings&) = nullptr;
    /** Which failures are safe to send again: the service's word on the general rules'
     *  decision (decide_retry). Default: the decision as it is. */
    RetryDecision (*retry)(const EngineError& error, const RetryDecision& decided) = nullptr;
    /** The credential the service brings with it, registered with it; null when it uses
     *  one the app already has (or none). */
    CredentialEntry (*credential)() = nullptr;
};

template <class Source>
constexpr ServicePlugin registration() {
    ServicePlugin plugin{Source::kDescription, [](const SourceContext& context) -> std::unique_ptr<ImageSource> {
                             return std::make_unique<Source>(context);
                         }};
    if constexpr (requires(std::string_view model) { Source::rules(model); }) plugin.rules = &Source::rules;
    if constexpr (requires(const ModelContext& c) { Source::chosen_model(c); }) plugin.model = &Source::chosen_model;
    if constexpr (requires(const ServiceSettings& s) { Source::limits(s); }) plugin.limits = &Source::limits;
    if constexpr (requires(const ServiceSettings& s) { Source::limits_note(s); }) {
        plugin.limits_note = &Source::limits_note;
    }
    if constexpr (requires(const EngineError& e, const RetryDecision& d) { Source::retry(e, d); }) {
        plugin.retry = &Source::retry;
    }
    if constexpr (requires { Source::credential(); }) plugin.credential = &Source::credential;
    return plugin;
}

/** Adds a service after the built-in ones (tests and plug-ins), with the credential it
 *  brings, before any window or engine reads the registry. A key already registered is
 *  ignored. Returns true, so a file can register at its start-up. */
bool register_image_source(const ServicePlugin& plugin);

/** The registered image services in the Service list's order, Pollinations first
 *  (the table in image_sources.cpp). */
std::span<const ServiceDescription> registered_services();

/** The registered service's description, or null. */
const ServiceDescription* find_service(ServiceId id);

/** The registered service, or null. */
const ServicePlugin* find_plugin(ServiceId id);

/** The model a request to the service uses now ("" for a service with one). */
std::string service_model(ServiceId id, const ModelContext& context);

/** One of every registered image source. */
ImageSources make_image_sources(const SourceContext& context);

}  // namespace zorblax
