/*
 * Holds the one table of settings and the rules for reading their text. Lookups by name scan the
 * table in order, and the default and secret queries are built on them or on the same scan. The
 * parsers work on text handed in by the caller: they trim it first, and those for numbers and
 * choices check it against the entry's own limits. Settings added at run time go to the end of the
 * same table, so lookups find them like the built-in ones.
 */
#include "config/settings_schema.h"

#include <cctype>
#include <charconv>

namespace zorblax {

namespace {

// The result is a view into the caller's text, so it must not outlive that text.
std::string_view trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    // Blank text has no first character to keep; substr would throw if it were given npos as its
    // start.
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

std::string lower(std::string_view text) {
    std::string out(text);
    // tolower is undefined for negative values other than EOF, and a plain char may be negative
    // for bytes above 127, hence the cast to unsigned char first.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::vector<SettingEntry>& schema_table() {
    using Kind = SettingKind;
    // Built on the first call, so static initialisers elsewhere can use it too. Positional rows
    // follow the member order of SettingEntry (name, kind, default, secret, help, receives); rows
    // that skip members name them, and members left out keep their initialisers.
    static std::vector<SettingEntry> schema{
        {"GEMINI_API_KEY", Kind::Key, "", true, "The Google Gemini API key (writes and improves prompts)"},
        {"GEMINI_MODEL", Kind::Model, "", false, "required, e.g. gemini-2.5-flash"},
        {"GEMINI_IMAGE_MODEL", Kind::Model, "", false,
         "automatic: the newest image model the Gemini key offers (the Gemini Image entry)"},
        {"OPENAI_API_KEY", Kind::Key, "", true, "The OpenAI API key (the DALL-E 3 entry)"},
        {"OPENAI_IMAGE_MODEL", Kind::Model, "", false, "automatic: dall-e-3, else the newest gpt-image model"},
        {"HUGGINGFACE_API_TOKEN", Kind::Key, "", true, "The Hugging Face access token (the Stable Diffusion entry)"},
        {"HF_IMAGE_MODEL", Kind::Model, "stabilityai/stable-diffusion-xl-base-1.0", false,
         "stabilityai/stable-diffusion-xl-base-1.0"},
        {"POLLINATIONS_API_KEY", Kind::Key, "", true,
         "Optional Pollinations key (pk_... or sk_...); without one, Pollinations serves one image at a time"},
        {.name = "ZORBLAX_IMAGES_DIR",
         .kind = Kind::Folder,
         .help = "automatic: Pictures/Zorblax Me, or the folder the app was started in from a terminal",
         .group = "Images",
         .label = "Save images to:"},
        {.name = "ZORBLAX_DESCRIBE_NEW_IMAGES",
         .kind = Kind::Switch,
         .help = "After each generation, Gemini writes an alt text and a caption into the image file in the "
                 "background (this uses Gemini quota)",
         .group = "Images",
         .label = "Describe every new image"},
        {.name = "ZORBLAX_REQUESTS_PER_SERVICE",
         .kind = Kind::Number,
         .default_value = "2",
         .help = "2 (1 to 8; Pollinations without a key: one at a time, 45 s apart)",
         .group = "Images",
         .label = "Images at once per service:",
         .minimum = 1,
         .maximum = 8},
        {"POLLINATIONS_BASE_URL", Kind::Address, "https://image.pollinations.ai", false,
         "Where Pollinations images are asked for", {"POLLINATIONS_API_KEY"}},
        {"GOOGLE_GEMINI_BASE_URL", Kind::Address, "https://generativelanguage.googleapis.com", false,
         "Where Gemini requests go", {"GEMINI_API_KEY"}},
        {"OPENAI_BASE_URL", Kind::Address, "https://api.openai.com/v1", false, "Where OpenAI requests go",
         {"OPENAI_API_KEY"}},
        {"HF_INFERENCE_ENDPOINT", Kind::Address, "https://router.huggingface.co/hf-inference", false,
         "Where Stable Diffusion images are asked for", {"HUGGINGFACE_API_TOKEN"}},
        {"HF_ENDPOINT", Kind::Address, "https://huggingface.co", false,
         "Where the Hugging Face token and model are looked up", {"HUGGINGFACE_API_TOKEN"}},
    };
    return schema;
}

}  // namespace

const std::vector<SettingEntry>& settings_schema() { return schema_table(); }

void add_setting(SettingEntry entry) {
    // A name already in the table keeps its first entry. Growing the vector may move the entries,
    // so pointers from setting_entry must not be kept across this call. The entry holds bare char
    // pointers, so its strings must live as long as the table.
    if (!setting_entry(entry.name)) schema_table().push_back(std::move(entry));
}

const SettingEntry* setting_entry(std::string_view name) {
    for (const auto& entry : settings_schema()) {
        if (name == entry.name) return &entry;
    }
    return nullptr;
}

std::string setting_default(std::string_view name) {
    const SettingEntry* entry = setting_entry(name);
    return entry ? std::string(entry->default_value) : std::string();
}

std::vector<std::string> secret_setting_names() {
    std::vector<std::string> names;
    for (const auto& entry : settings_schema()) {
        if (entry.secret) names.emplace_back(entry.name);
    }
    return names;
}

bool is_secret_setting(std::string_view name) {
    const SettingEntry* entry = setting_entry(name);
    return entry && entry->secret;
}

bool is_switch_on(std::string_view text) {
    const std::string word = lower(trimmed(text));
    return word == "1" || word == "true" || word == "yes" || word == "on";
}

std::optional<int> parse_number(const SettingEntry& entry, std::string_view text) {
    const std::string_view digits = trimmed(text);
    int number = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // from_chars stops at the first character that does not fit, so "4 images" parses 4 but leaves
    // end short of the text's end and is refused; a leading "+" or a value too big for int is
    // refused as well.
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    // Both bounds are inclusive. An entry that leaves them at their initial 0 accepts no number
    // but 0.
    if (number < entry.minimum || number > entry.maximum) return std::nullopt;
    return number;
}

std::optional<std::string> parse_choice(const SettingEntry& entry, std::string_view text) {
    const std::string wanted = lower(trimmed(text));
    for (const char* choice : entry.choices) {
        // Both sides are lowered for the comparison, but the schema's spelling is returned. An
        // entry without choices matches nothing.
        if (lower(choice) == wanted) return std::string(choice);
    }
    return std::nullopt;
}

// Strips repeated slashes too: "host//" becomes "host". The size test leaves a lone "/" as it is
// and keeps back() from being called on empty text.
std::string without_trailing_slash(std::string url) {
    while (url.size() > 1 && url.back() == '/') url.pop_back();
    return url;
}

}  // namespace zorblax
