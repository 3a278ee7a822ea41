#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <string>

namespace zorblax {

/** The value of an environment variable that describes the process rather than a
 *  setting (HOME, XDG_*, DISPLAY, ZORBLAX_DATA_DIR); empty when unset. Settings are
 *  read by SettingsStore only. */
std::string env_value(const char* name);

/** Hosts, model names, keys and time-outs of the outside services: an immutable copy
 *  that workers read. The app makes it from the settings store; tests point the hosts
 *  at loopback fakes and shorten the time-outs. */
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

    /** The folder's settings file (tests give their window's store this one). */
    std::filesystem::path dotenv_path = ".env";

    /** Every setting as the store resolved it, keys and the Gemini model among them. */
    std::map<std::string, std::string> values;
    /** Values that stand in for the keys and Gemini model (the Settings dialog checks
     *  what the user typed before it is saved). */
    std::map<std::string, std::string> key_overrides;
    /** A key or the Gemini model: the override when there is one, else the value. */
    std::string key(const char* name) const;

    /** Hosts and models from the resolved values (a trailing "/" removed, the public
     *  hosts where unset), with the values kept for key(). */
    static ServiceSettings from_values(std::map<std::string, std::string> values);
};

}  // namespace zorblax
