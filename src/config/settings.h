#pragma once

#include "config/environment.h"

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace zorblax {

/** Hosts, model names, keys and time-outs of the outside services: an immutable
 *  snapshot of the settings store, which workers read. Tests point the hosts at
 *  loopback fakes and shorten the time-outs. */
struct ServiceSettings {
    std::string pollinations_base_url = "https://image.pollinations.ai";
    std::string gemini_base_url = "https://generativelanguage.googleapis.com";
    std::string openai_base_url = "https://api.openai.com/v1";
    std::string hf_inference_base_url = "https://router.huggingface.co/hf-inference";
    std::string hf_endpoint = "https://huggingface.co";
    /** OPENAI_IMAGE_MODEL; empty: chosen from the account's model listing. */
    std::string openai_image_model;
    std::string hf_image_model = "stabilityai/stable-diffusion-xl-base-1.0";

    std::chrono::milliseconds pollinations_timeout{std::chrono::seconds(30)};
    std::chrono::milliseconds download_timeout{std::chrono::seconds(30)};
    std::chrono::milliseconds openai_timeout{std::chrono::seconds(20)};
    std::chrono::milliseconds huggingface_timeout{std::chrono::seconds(60)};
    std::chrono::milliseconds hub_timeout{std::chrono::seconds(10)};  ///< model information
    std::chrono::milliseconds hub_account_timeout{std::chrono::seconds(15)};  ///< account lookup
    std::chrono::milliseconds gemini_timeout{std::chrono::seconds(60)};

    /** Requests one service gets at once (ZORBLAX_REQUESTS_PER_SERVICE, 1 to 8);
     *  Pollinations without a key always gets one. */
    int requests_per_service = 2;
    /** The least time between two starts at Pollinations without a key. */
    std::chrono::milliseconds pollinations_spacing{std::chrono::seconds(45)};
    /** The first wait before trying again after a network failure or server error. */
    std::chrono::milliseconds first_back_off{std::chrono::seconds(2)};
    /** The longest wait when a service asks to wait (Retry-After and the like). */
    std::chrono::milliseconds longest_service_wait{std::chrono::minutes(5)};

    /** The settings file the token refresh reads when the window has no store. */
    std::filesystem::path dotenv_path = ".env";

    /** Every resolved setting by name (keys, models, folders), as the store had them. */
    std::map<std::string, std::string> values;
    /** Values that stand in for the keys and Gemini model (the Settings dialog checks
     *  what the user typed before it is saved). */
    std::map<std::string, std::string> key_overrides;
    /** A setting's value; empty when unset. */
    std::string value(const std::string& name) const;
    /** A key or the Gemini model: the override when there is one, else the value. */
    std::string key(std::string_view name) const;

    /** An address setting as in effect: the resolved host for the known ones, else
     *  the value, else the schema's default; a trailing "/" removed. */
    std::string address(std::string_view name) const;
    /** Values typed in Settings stand in for these settings (keys and models) while a
     *  Check runs, before anything is saved. */
    void override_values(const std::map<std::string, std::string>& typed);

    /** The hosts and models from these values (the defaults where unset or empty). */
    static ServiceSettings from_values(std::map<std::string, std::string> values);
    /** The settings the process environment alone gives (no files): for a window
     *  without a store. */
    static ServiceSettings from_environment();
};

}  // namespace zorblax
