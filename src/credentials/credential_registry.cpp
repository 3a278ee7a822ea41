// The table of credentials: each kind of key the app checks, with its check, its
// indicator, its Settings group, its refusal and help texts.

#include "credentials/credential_registry.h"

#include "credentials/api_configuration.h"
#include "credentials/credential_texts.h"
#include "credentials/key_hosts.h"

#include <string_view>

namespace zorblax {
namespace {

constexpr const char* kTick = "\u2713";
constexpr const char* kCross = "\u2717";

// The first line is recognised by its address, not by an empty result, so empty lines keep their
// place: {"a", "", "b"} gives "a", a blank line, then "b".
std::string joined_lines(std::initializer_list<std::string> lines) {
    std::string out;
    for (const std::string& line : lines) {
        if (&line != lines.begin()) out += '\n';
        out += line;
    }
    return out;
}

/** "Label: ?" before a verdict, else a tick or a cross. */
std::string mark(const char* label, const ServiceStatus* status) {
    // A null status means that no verdict has arrived yet, which is not the same as a failed
    // check.
    if (!status) return std::string(label) + ": ?";
    return std::string(label) + ": " + (status->available ? kTick : kCross);
}

// Removes every occurrence, not just a leading one: "gemini-2.5-flash" becomes "2.5-flash". The
// search goes on from the same position because the erased text has closed up there. The prefix
// must not be empty, as an empty one is found at every position and the loop would not end.
std::string without_prefix(std::string text, std::string_view prefix) {
    for (std::size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at)) {
        text.erase(at, prefix.size());
    }
    return text;
}

// The functions in an entry capture nothing. The check works on the configuration and settings in
// the context it is given, and the texts on the status passed in, so one entry serves any number
// of configurations.
CredentialEntry gemini() {
    return {
        .id = KeyedService::Gemini,
        .setting = "GEMINI_API_KEY",
        .check = [](const CheckContext& c) { return c.config.validate_gemini(c.purpose); },
        .indicator =
            [](const ServiceStatus* status) {
                // Only a working key shows its model, as in "Gemini: ✓ (2.5-flash)". Otherwise
                // mark() gives the question mark or the cross.
                if (!status || !status->available) return mark("Gemini", status);
                return std::string("Gemini: ") + kTick + " (" + without_prefix(status->model, "gemini-") + ")";
            },
        .settings_title = "Google Gemini (writes and improves prompts)",
        .settings_rows = {{"API key:", "GEMINI_API_KEY"},
                          {"Model:", "GEMINI_MODEL", true},
                          {"Image model:", "GEMINI_IMAGE_MODEL"}},
        .locked_message =
            [](const ServiceStatus* status) {
                std::string text = "Gemini Image is not available.\n\nIt uses the Gemini key, which needs GEMINI_API_KEY "
                                   "and GEMINI_MODEL";
                // The check's error goes in parentheses inside the sentence, and the full stop
                // follows after it. Without a verdict or an error the sentence simply ends after
                // GEMINI_MODEL.
                if (status && !status->error.empty()) text += " (" + status->error + ")";
                return text + '.';
            },
        .without_heading = "Without Gemini API:",
        .without_lines = {"Random prompt generation is disabled", "\"Zorblax Me!\" feature is disabled",
                          "You can still enter prompts manually"},
        .enable_heading = "Gemini (for prompt generation):",
        .enable_lines = {"Get free API key: https://ai.google.dev/gemini-api/docs/api-key",
                         "Add to .env file: GEMINI_API_KEY=your_key_here",
                         "Set (text-out) model name, e.g.: GEMINI_MODEL=gemini-2.5-flash",
                         "Available free tier models: https://ai.google.dev/gemini-api/docs/rate-limits#free-tier",
                         "Free tier: Limited daily requests"},
    };
}

// The check passes no purpose on: OpenAI is checked the same way at start-up and from the Settings
// dialog.
CredentialEntry openai() {
    return {
        .id = KeyedService::OpenAI,
        .setting = "OPENAI_API_KEY",
        .check = [](const CheckContext& c) { return c.config.validate_openai(); },
        .indicator = [](const ServiceStatus* status) { return mark("DALL-E", status); },
        .settings_title = "OpenAI (the DALL-E 3 entry)",
        .settings_rows = {{"API key:", "OPENAI_API_KEY"}, {"Image model:", "OPENAI_IMAGE_MODEL"}},
        .locked_message =
            [](const ServiceStatus* status) {
                // A working key whose account lists no image model: that, not the key, is the problem.
                if (status && status->problem == KeyProblem::NoImageModel) {
                    // validate_openai() sets this problem together with its error text, so the
                    // text is there to show. The message leaves out the advice to configure a key,
                    // which would mislead here.
                    return "DALL-E is not available.\n\n" + status->error + '.';
                }
                // Also the answer while there is no verdict, when status is null.
                return credential_texts::dalle_unavailable_message();
            },
        .without_heading = "Without DALL-E API:",
        .without_lines = {"DALL-E image generation is disabled", "Other services remain available"},
        .enable_heading = "DALL-E (for high-quality images):",
        .enable_lines = {"Get API key: https://platform.openai.com/api-keys",
                         "Add to .env file: OPENAI_API_KEY=your_key_here",
                         "Paid service: Charges per image generated"},
    };
}

CredentialEntry huggingface() {
    return {
        .id = KeyedService::HuggingFace,
        .setting = "HUGGINGFACE_API_TOKEN",
        .check = [](const CheckContext& c) { return c.config.validate_huggingface(); },
        .indicator =
            [](const ServiceStatus* status) {
                // The label differs before the verdict: "Stable Diffusion: ?" first, then
                // "StableDiff" with a tick or cross. The help texts below refer to the indicator
                // by the short name.
                return status ? mark("StableDiff", status) : std::string("Stable Diffusion: ?");
            },
        .settings_title = "Hugging Face (the Stable Diffusion entry)",
        .settings_rows = {{"Access token:", "HUGGINGFACE_API_TOKEN"}, {"Image model:", "HF_IMAGE_MODEL"}},
        .locked_message =
            [](const ServiceStatus* status) {
                // The fallback covers a missing verdict as well as an empty error. With a null
                // status the problem is None, which leads to the general message, "Error: Unknown
                // error".
                const std::string error = status && !status->error.empty() ? status->error : "Unknown error";
                return credential_texts::stable_diffusion_unavailable_message(
                    status ? status->problem : KeyProblem::None, error);
            },
        .without_heading = "Without Stable Diffusion API:",
        .without_lines = {"Stable Diffusion image generation is disabled", "Other services remain available"},
        .enable_heading = "Stable Diffusion (for balanced quality/speed):",
        .enable_lines = {std::string("Get token: ") + credential_texts::kHuggingFaceTokenPage,
                         "Add to .env file: HUGGINGFACE_API_TOKEN=your_token_here",
                         "Free tier: Limited monthly credits"},
    };
}

/** Pollinations works without a key; a key lifts the anonymous limits. No address of
 *  the service tells whether a key is good without making an image, so the check
 *  looks at its form only; the service refuses a bad key with 401 when it is used. */
CredentialEntry pollinations() {
    // Gives no indicator, locked message or help lines, so those members keep their defaults.
    return {
        .id = KeyedService::Pollinations,
        .setting = "POLLINATIONS_API_KEY",
        .check =
            [](const CheckContext& c) {
                ServiceStatus status;
                const std::string key = c.settings.key("POLLINATIONS_API_KEY");
                // The tests run from no key, through a key of the wrong form, to a host the key
                // may not go to; the first that applies decides. A missing key is reported as
                // Missing even though the service still works without one.
                if (pollinations_anonymous(c.settings)) {
                    status.error = "POLLINATIONS_API_KEY is not set: Pollinations serves one image at a time";
                    status.problem = KeyProblem::Missing;
                } else if (!key.starts_with("pk_") && !key.starts_with("sk_")) {
                    status.error = "Pollinations keys start with pk_ or sk_";
                    status.problem = KeyProblem::Format;
                } else if (std::string refusal = key_hosts_refusal(c.settings, KeyedService::Pollinations);
                           !refusal.empty()) {
                    // Reached only with a key of the right form, as without one there is nothing
                    // to keep from the host.
                    status.error = refusal;
                    status.problem = KeyProblem::Other;
                } else {
                    // Available means here that the form and the host are fine. No request has
                    // been made, and the note tells the user so.
                    status.available = true;
                    status.note = "the key is sent with each image request; Pollinations refuses a bad one then";
                }
                return status;
            },
        .settings_title = "Pollinations (optional key)",
        .settings_rows = {{"API key:", "POLLINATIONS_API_KEY"}},
        .optional = true,
    };
}

// Built on the first call, and by one thread only even if several call at once. The four builders
// write their setting names out: calling credential_setting() while they run would enter this
// initialisation again. Calls inside the checks are fine, since those run later. The order here is
// the order of the checks' results.
std::vector<CredentialEntry>& table() {
    // Never destroyed: a start-up check still running on a worker when the program exits
    // reads it.
    static std::vector<CredentialEntry>& entries =
        *new std::vector<CredentialEntry>{gemini(), openai(), huggingface(), pollinations()};
    return entries;
}

}  // namespace

const std::vector<CredentialEntry>& credentials() { return table(); }

// The pointer goes into the table's vector, so it holds only until register_credential() adds an
// entry, which may move them all. Null when no entry has the id.
const CredentialEntry* find_credential(KeyedService id) {
    for (const CredentialEntry& entry : table()) {
        if (entry.id == id) return &entry;
    }
    return nullptr;
}

const CredentialEntry* credential_for_setting(std::string_view setting) {
    // An empty name never finds an entry, not even one that has no setting name itself.
    if (setting.empty()) return nullptr;
    for (const CredentialEntry& entry : table()) {
        if (setting == entry.setting) return &entry;
    }
    return nullptr;
}

// An unknown id gives an empty name instead of failing, so a caller cannot tell it from an entry
// without a setting.
std::string credential_setting(KeyedService id) {
    const CredentialEntry* entry = find_credential(id);
    return entry ? entry->setting : std::string();
}

// Call this before any check runs and before anyone keeps a pointer or reference to an entry:
// adding to the vector may move the entries, and nothing here locks the table. An id that is
// already present is not replaced, and find_credential() goes on returning the earlier entry.
void register_credential(CredentialEntry entry) {
    // Added first, so the settings are known by the time the entry can be found, and because the
    // entry is moved from in the next line.
    for (const SettingEntry& setting : entry.new_settings) add_setting(setting);
    table().push_back(std::move(entry));
}

// Kept in one place because both the DALL-E and the Stable Diffusion messages end with it.
std::string settings_instead_text() {
    return "Or enter it in Edit > Settings (Ctrl+,): it takes effect at once, no restart needed.";
}

namespace credential_texts {

std::string dalle_unavailable_message() {
    return "DALL-E is not available. Please configure OPENAI_API_KEY in your .env file.\n" + settings_instead_text();
}

// Only the three kinds with steps of their own use hf_error's place for fixed advice; every other
// kind shows the error itself. A token that is too short has the kind Other, so the user reads
// "Error: Token appears too short to be valid".
std::string stable_diffusion_unavailable_message(KeyProblem problem, const std::string& hf_error) {
    // A std::string, so that the literals below can be joined to it with +.
    const std::string page = kHuggingFaceTokenPage;
    std::string body;
    if (problem == KeyProblem::Missing) {
        body = joined_lines({"HUGGINGFACE_API_TOKEN not found in .env file.", "", "To fix this:",
                             "1. Get a token from: " + page,
                             "2. Add to .env file: HUGGINGFACE_API_TOKEN=your_token_here",
                             "3. Right-click the StableDiff status indicator and select 'Refresh Token Status'"});
    } else if (problem == KeyProblem::Format) {
        body = joined_lines({"Invalid token format detected.", "", "Hugging Face tokens should start with 'hf_'.", "",
                             "To fix this:", "1. Check your token at: " + page,
                             "2. Update .env file with correct token",
                             "3. Right-click the StableDiff status indicator and select 'Refresh Token Status'"});
    } else if (problem == KeyProblem::AuthenticationFailed) {
        body = joined_lines({"Token authentication failed.", "", "Your token may be invalid, expired, or revoked.", "",
                             "To fix this:", "1. Check your token at: " + page, "2. Generate a new token if needed",
                             "3. Update .env file",
                             "4. Right-click the StableDiff status indicator and select 'Refresh Token Status'"});
    } else {
        // Returned directly, as this message already has its own heading and would otherwise get a
        // second one. It does not carry the hint about the Settings dialog.
        return stable_diffusion_error_message(hf_error);
    }
    return joined_lines({"Stable Diffusion is not available.", "", body, "", settings_instead_text()});
}

std::string stable_diffusion_error_message(const std::string& hf_error) {
    return joined_lines({"Stable Diffusion is not available.", "", "Error: " + hf_error, "",
                         "Right-click the StableDiff status indicator and select 'Refresh Token Status' to "
                         "revalidate."});
}

}  // namespace credential_texts
}  // namespace zorblax

namespace zorblax {

// Adds a default status when the id is new, so it serves for writing; a reader that must not add
// anything uses find() or at(). A second write to the same id goes to the same entry, so ids stay
// unique.
ServiceStatus& ValidationStatus::operator[](KeyedService id) {
    if (ServiceStatus* found = find(id)) return *found;
    return entries_.emplace_back(id, ServiceStatus{}).second;
}

// Null tells that the service has not been checked, which the indicators show as a question mark.
const ServiceStatus* ValidationStatus::find(KeyedService id) const {
    for (const auto& [key, status] : entries_) {
        if (key == id) return &status;
    }
    return nullptr;
}

ServiceStatus* ValidationStatus::find(KeyedService id) {
    for (auto& [key, status] : entries_) {
        if (key == id) return &status;
    }
    return nullptr;
}

// For readers that need no such distinction: a service without a verdict reads as a default
// status. That object is shared by all callers and const, and it is static so that the returned
// reference stays valid.
const ServiceStatus& ValidationStatus::at(KeyedService id) const {
    static const ServiceStatus unchecked;
    const ServiceStatus* found = find(id);
    return found ? *found : unchecked;
}

}  // namespace zorblax

namespace zorblax {

// Asks only whether a key is set, not whether it is well formed: a key with the wrong prefix does
// not count as anonymous.
bool pollinations_anonymous(const ServiceSettings& settings) {
    return settings.key(credential_setting(KeyedService::Pollinations)).empty();
}

}  // namespace zorblax
