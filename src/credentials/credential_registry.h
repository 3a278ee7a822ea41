#pragma once

#include "base/cancel_flag.h"
#include "config/settings.h"
#include "config/settings_schema.h"
#include "credentials/validation_status.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zorblax {

class APIConfiguration;

/** Who asks for a key check. */
enum class CheckPurpose {
    Startup,   ///< the checks at start-up and after Save
    Settings,  ///< the Settings dialog's Check, on values not saved yet
};

/** What a key check works with: the settings (keys, models, addresses), the
 *  credentials object it may keep its client in, and the task's cancel flag. */
struct CheckContext {
    APIConfiguration& config;
    const ServiceSettings& settings;
    CancelFlagPtr cancel;
    CheckPurpose purpose = CheckPurpose::Startup;
};

/** One field of a credential's group in the Settings dialog. */
struct SettingsRow {
    const char* label;    ///< "API key:"
    const char* setting;  ///< the schema's name
    bool choices = false; ///< an editable list the Check fills with the account's models
};

/** One kind of key: everything the app does with it. A service that needs it names
 *  its setting (`ServiceDescription::needs`); the start-up checks, the Settings
 *  dialog, the status bar, the refusal of a locked service and the help texts all
 *  work from this table. */
struct CredentialEntry {
    KeyedService id;
    const char* setting;  ///< the key's setting ("OPENAI_API_KEY")
    /** Asks whether the key works; runs on a worker, never throws, writes only what
     *  belongs to this credential. */
    std::function<ServiceStatus(const CheckContext&)> check;

    /** Its indicator in the status bar for a verdict, or for none ("?"); no function:
     *  no indicator. */
    std::function<std::string(const ServiceStatus*)> indicator = {};

    /** Its group in the Settings dialog, with a Check button below the rows. */
    const char* settings_title = "";
    std::vector<SettingsRow> settings_rows = {};

    /** What a refused request for a service that needs this key says (the verdict
     *  may be null: not checked yet). */
    std::function<std::string(const ServiceStatus*)> locked_message = {};

    /** The help texts: what is lost without it ("Without DALL-E API:") and how to
     *  enable it ("DALL-E (for high-quality images):"), each with its bulleted lines. */
    const char* without_heading = "";
    std::vector<std::string> without_lines = {};
    const char* enable_heading = "";
    std::vector<std::string> enable_lines = {};

    /** An optional key: its absence is not a problem to warn about at start-up. */
    bool optional = false;
    /** Settings it brings that the schema does not have yet; registration adds them. */
    std::vector<SettingEntry> new_settings = {};
};

/** Every credential, in the order of the status bar, the Settings dialog and the
 *  help texts. */
const std::vector<CredentialEntry>& credentials();

/** The credential, or null. */
const CredentialEntry* find_credential(KeyedService id);

/** The credential whose key is this setting, or null ("" finds none). */
const CredentialEntry* credential_for_setting(std::string_view setting);

/** The key's setting name of a credential ("" for an unknown one). */
std::string credential_setting(KeyedService id);

/** Whether no Pollinations key is set, so the anonymous limits apply (one request at
 *  a time per address, starts 45 s apart). */
bool pollinations_anonymous(const ServiceSettings& settings);

/** Adds a credential after the built-in ones, with its new settings. For tests and
 *  plug-ins, before anything reads the table on another thread. */
void register_credential(CredentialEntry entry);

/** The line after every text that sends people to the .env file and a restart: the
 *  Settings dialog does the same at once. */
std::string settings_instead_text();

}  // namespace zorblax
