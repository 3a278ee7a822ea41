#pragma once

#include "config/environment.h"

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace zorblax {

/** Every setting's value and the time-outs of the outside services: an immutable
 *  snapshot of the settings store, which workers read. What a setting means (its kind,
 *  default and range) is the schema's; this only holds the values. Tests point the
 *  hosts at loopback fakes (set) and shorten the time-outs. */
struct ServiceSettings {
    std::chrono::milliseconds pollinations_timeout{std::chrono::seconds(30)};
    std::chrono::milliseconds download_timeout{std::chrono::seconds(30)};
    std::chrono::milliseconds openai_timeout{std::chrono::seconds(20)};
    std::chrono::milliseconds huggingface_timeout{std::chrono::seconds(60)};
    std::chrono::milliseconds hub_timeout{std::chrono::seconds(10)};  ///< model information
    std::chrono::milliseconds hub_account_timeout{std::chrono::seconds(15)};  ///< account lookup
    std::chrono::milliseconds gemini_timeout{std::chrono::seconds(60)};

    /** The least time between two starts at Pollinations without a key. */
    std::chrono::milliseconds pollinations_spacing{std::chrono::seconds(45)};
    /** The first wait before trying again after a network failure or server error. */
    std::chrono::milliseconds first_back_off{std::chrono::seconds(2)};
    /** The longest wait when a service asks to wait (Retry-After and the like). */
    std::chrono::milliseconds longest_service_wait{std::chrono::minutes(5)};

    /** The settings file the token refresh reads when the window has no store. */
    std::filesystem::path dotenv_path = ".env";

    /** Every resolved setting by name (keys, models, folders, addresses), as the store
     *  had them. */
    std::map<std::string, std::string> values;
    /** Values that stand in for the keys and models (the Settings dialog checks what
     *  the user typed before it is saved). */
    std::map<std::string, std::string> key_overrides;
    /** A setting's value; empty when unset. */
    std::string value(const std::string& name) const;
    /** Sets a setting's value, as a source would. */
    void set(const std::string& name, std::string value);
    /** A key or the Gemini model: the override when there is one, else the value. */
    std::string key(std::string_view name) const;
    /** A setting as in effect: the override when there is one, else the value, with the
     *  schema's default where that is empty. */
    std::string in_effect(std::string_view name) const;

    /** An address setting as in effect; a trailing "/" removed. */
    std::string address(std::string_view name) const;
    /** A switch setting as in effect: on or off. */
    bool switch_on(std::string_view name) const;
    /** A number setting as in effect: its default when the value is not a whole number
     *  within the schema's range. */
    int number(std::string_view name) const;
    /** Values typed in Settings stand in for these settings (keys and models) while a
     *  Check runs, before anything is saved. */
    void override_values(const std::map<std::string, std::string>& typed);

    /** The settings these values give (the schema's defaults where unset or empty). */
    static ServiceSettings from_values(std::map<std::string, std::string> values);
    /** The settings the process environment alone gives (no files): for a window
     *  without a store. */
    static ServiceSettings from_environment();
};

}  // namespace zorblax
