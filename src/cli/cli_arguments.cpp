/*
 * Turns the program's arguments into one ParsedCommand: the settings of a command, a help text or
 * a usage error. parse_command() picks the parser by the first argument, and both parsers hand
 * read_arguments() a place for their one positional argument and a callback for their own options.
 * ArgumentReader splits everything into items first and then serves them through one cursor that
 * only moves forward, so whoever handles an option must take its value before the next item is
 * read. The first help request or error ends the reading; errors are returned, and printing them
 * is left to the caller.
 */
#include "cli/cli_arguments.h"

#include "base/ascii.h"
#include "credentials/credential_registry.h"
#include "jobs/prompt_import.h"
#include "services/image_sources.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <functional>

namespace zorblax::cli {
namespace {

// Split from the rest of the help so that generate_help() can put the lines built from the service
// registry between the two.
const char* const kGenerateHelpStart =
    "Usage: zorblax generate \"PROMPT\" [options]\n"
    "Makes images from the prompt without opening the window, saves them with their\n"
    "metadata and records them in the gallery.\n"
    "\n"
    "Options:\n";

// The limits named here are written again in the checks and messages of generate_option(), so a
// change to one has to be made in both.
const char* const kGenerateHelpRest =
    "  --size SIZE      WIDTHxHEIGHT (1280x720) or a shape: 1:1, 16:9, 9:16, 4:3, 3:4, 3:2, 2:3\n"
    "  --count N        images to make, 1 to 4; their seeds count up from the first\n"
    "  --seed N         the seed, a whole number from 0 to 4294967295\n"
    "  --negative TEXT  what the image should not show\n"
    "  --quality Q      a quality level the service's model offers (dalle: standard or hd)\n"
    "  --format F       png (the default) or jpg\n"
    "  --out DIR        save the images in DIR\n"
    "  --json           print a JSON line for each finished image\n"
    "  --verbose        print what the engine does on standard error\n"
    "  -h, --help       show this help\n"
    "\n"
    "Exit status: 0 when every image was made, 1 when some failed, 2 for bad usage,\n"
    "130 when stopped with Ctrl+C or when nobody reads the output any more.\n";

// The output options are handled in output_option() and --resume in parse_batch(); a new option
// shows up here only when its line is added by hand.
const char* const kBatchHelp =
    "Usage: zorblax batch FILE [options]\n"
    "Makes the images of every prompt in FILE without opening the window: a text file\n"
    "with one prompt a line (# starts a comment), or a CSV file with a header row\n"
    "(prompt, and optionally negative_prompt, service, size, seed, count, domain,\n"
    "style, format).\n"
    "\n"
    "Options:\n"
    "  --out DIR        save the images in DIR\n"
    "  --resume         go on with a batch that was stopped, making only what is left\n"
    "  --json           print a JSON line for each finished image\n"
    "  --verbose        print what the engine does on standard error\n"
    "  -h, --help       show this help\n"
    "\n"
    "Exit status: 0 when every image was made, 1 when some failed or lines of FILE\n"
    "were skipped, 2 for bad usage, 130 when stopped with Ctrl+C or when nobody reads\n"
    "the output any more.\n";

/** The arguments one at a time; "--name=value" is taken as "--name" "value". */
class ArgumentReader {
public:
    // Splits all arguments up front, so the rest of the class deals with items only. "--size=1:1"
    // becomes the option "--size" followed by the attached value "1:1".
    explicit ArgumentReader(const std::vector<std::string>& arguments) {
        for (std::size_t i = 2; i < arguments.size(); ++i) {  // after the program and the command
            const std::string& a = arguments[i];
            // Only the first "=" splits: "--negative=a=b" gives the value "a=b", and "--negative="
            // gives an empty value, which still counts as attached.
            const auto equals = a.find('=');
            if (a.starts_with("--") && !options_ended_ && equals != std::string::npos) {
                items_.push_back({a.substr(0, equals), true});
                items_.push_back({a.substr(equals + 1), false, true});
            } else {
                // The first "--" is dropped and makes everything after it plain text, so "generate
                // -- --red" has the prompt "--red". A second "--" is kept as an ordinary item.
                if (a == "--" && !options_ended_) {
                    options_ended_ = true;
                    continue;
                }
                // A lone "-" is too short to be an option and is read as a positional argument.
                items_.push_back({a, !options_ended_ && a.size() > 1 && a.front() == '-'});
            }
        }
    }
    bool done() const { return next_ >= items_.size(); }
    /** The next item; `option` says whether it reads as an option. */
    std::pair<std::string, bool> take() {
        // There is no bounds check here: callers must have seen done() return false.
        const Item& item = items_[next_++];
        return {item.text, item.option};
    }
    /** Whether the option just taken was written with a value ("--json=1"). */
    bool value_attached() const { return !done() && items_[next_].attached; }
    /** The value of the option just taken, or nullopt when there is none. */
    std::optional<std::string> value() {
        // Giving nothing leaves the cursor where it is, so the item that was not a value is still
        // there for the next take().
        if (done()) return std::nullopt;
        const Item& item = items_[next_];
        // "-1" is a value (a wrong one), not an option.
        const bool number = item.text.size() > 1 && item.text[0] == '-' &&
                            std::isdigit(static_cast<unsigned char>(item.text[1]));
        // "--size --json" gives no value, while "--negative=--json" gives "--json" because it was
        // attached. "--count -1" gives "-1", so the user is told the allowed range and not that a
        // value is missing.
        if (item.option && !item.attached && !number) return std::nullopt;
        ++next_;
        return item.text;
    }

private:
    struct Item {
        std::string text;
        bool option = false;
        bool attached = false;  ///< the value of "--name=value"
    };
    std::vector<Item> items_;
    std::size_t next_ = 0;
    // Matters only while the constructor runs; afterwards each item carries its own option flag.
    bool options_ended_ = false;
};

// The whole text must be the number: "3x" stops before the end and is refused, as are an empty
// text, a leading space or plus sign, and a number too large for int. "-2" is accepted, so callers
// check the range themselves.
std::optional<int> whole_number(std::string_view text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

/** The --service lines: each registered service with what it says of itself and the
 *  key it needs. */
std::string service_help() {
    // A first pass finds the longest key so that the second can line up the descriptions.
    std::size_t widest = 0;
    for (const ServiceDescription& service : registered_services()) widest = std::max(widest, service.id.key().size());
    std::string help = "  --service S      the image service:\n";
    for (const ServiceDescription& service : registered_services()) {
        std::string line = "                     " + std::string(service.id.key());
        // With a longest key of 6 characters, a key of 4 gets 6 + 2 - 4 = 4 spaces. The count
        // cannot fall below 2, since no key is longer than the widest.
        line.append(widest + 2 - service.id.key().size(), ' ');
        line += service.help;
        // The comma is added only after a description that is not empty, which its first character
        // tells.
        if (service.needs_key()) line += std::string(*service.help ? ", " : "") + "needs " + credential_setting(service.credential);
        if (service.id == default_service()) line += " (the default)";
        help += line + "\n";
    }
    return help;
}

std::string generate_help() { return kGenerateHelpStart + service_help() + kGenerateHelpRest; }

// Reads the same registry as service_help(), so the error for a wrong --service lists the services
// the help shows.
std::string service_keys() {
    std::string keys;
    for (const ServiceDescription& service : registered_services()) {
        if (!keys.empty()) keys += ", ";
        keys += service.id.key();
    }
    return keys;
}

/** Applies an option both commands take; false when `name` is not one of them. */
bool output_option(const std::string& name, OutputArguments& output, ArgumentReader& reader,
                   std::optional<UsageError>& error) {
    // Refused before the flags are set: the "1" of "--json=1" would otherwise stay behind and be
    // read as the prompt or the file.
    if ((name == "--json" || name == "--verbose") && reader.value_attached()) {
        error = UsageError{name + " takes no value"};
    } else if (name == "--json") {
        output.json = true;
    } else if (name == "--verbose") {
        output.verbose = true;
    } else if (name == "--out") {
        const auto value = reader.value();
        // "--out=" and an empty argument are refused just like a missing folder.
        if (!value || value->empty()) error = UsageError{"--out needs a folder"};
        else output.out = *value;
    } else {
        // False means that nothing was read, so the command's own handler can still take the
        // value. An option that is known but wrongly used gives true with `error` set.
        return false;
    }
    return true;
}

/** What a command makes of an option of its own: nothing when it took it, else why not. */
using OwnOption = std::function<std::optional<UsageError>(const std::string& name, ArgumentReader& reader)>;

/** Reads what every command takes: one positional argument (into `positional`), help and
 *  the output options; hands any other option to `own`. Gives the answer to return at
 *  once (help or a usage error), or nothing when the arguments were all read. */
std::optional<ParsedCommand> read_arguments(const std::vector<std::string>& arguments, const std::string& help,
                                            const char* second_positional, OutputArguments& output,
                                            std::optional<std::string>& positional, const OwnOption& own) {
    ArgumentReader reader(arguments);
    while (!reader.done()) {
        const auto [item, option] = reader.take();
        if (!option) {
            // An unquoted prompt ends here: in "generate a red fox" the "a" is taken as the prompt
            // and "red" brings the message.
            if (positional) return UsageError{second_positional};
            positional = item;
            continue;
        }
        if (item == "-h" || item == "--help") {
            if (reader.value_attached()) return UsageError{item + " takes no value"};
            // Order matters: "--help --count 9" shows the help, because nothing after it is read,
            // while "--count 9 --help" reports the count.
            return HelpRequest{help};
        }
        std::optional<UsageError> error;
        if (output_option(item, output, reader, error)) {
            if (error) return *error;
            continue;
        }
        // Asked last, so a command cannot give the shared options another meaning.
        if (auto refused = own(item, reader)) return *refused;
    }
    return std::nullopt;
}

std::optional<UsageError> generate_option(const std::string& item, ArgumentReader& reader,
                                          GenerateArguments& parsed) {
    // Taken before the name is checked, which is harmless for an unknown option because it ends
    // the parsing. An option without a value could not simply be added here: it would swallow the
    // argument that follows it.
    const std::optional<std::string> value = reader.value();
    if (item != "--service" && item != "--size" && item != "--count" && item != "--seed" && item != "--negative" &&
        item != "--quality" && item != "--format") {
        return UsageError{"unknown option " + item};
    }
    // An empty value passes this test and is left to the branches below; --negative accepts it.
    if (!value) return UsageError{item + " needs a value"};
    if (item == "--service") {
        const auto service = service_from_key(*value);
        if (!service) return UsageError{"--service takes one of: " + service_keys()};
        parsed.service = *service;
    } else if (item == "--size") {
        if (!parse_image_size(*value, parsed.options)) {
            return UsageError{"--size takes WIDTHxHEIGHT (each side 1 to 8192, such as 1280x720) or a shape: "
                              "1:1, 16:9, 9:16, 4:3, 3:4, 3:2, 2:3"};
        }
        parsed.size_given = true;
    } else if (item == "--count") {
        const auto count = whole_number(*value);
        if (!count || *count < 1 || *count > 4) return UsageError{"--count takes a whole number from 1 to 4"};
        parsed.options.count = *count;
    } else if (item == "--seed") {
        const auto seed = parse_seed(*value);
        if (!seed) return UsageError{"--seed takes a whole number from 0 to 4294967295"};
        // Stays an optional because 0 is a valid seed: unset, not 0, means that none was asked
        // for.
        parsed.options.seed = seed;
    } else if (item == "--negative") {
        parsed.options.negative_prompt = *value;
    } else if (item == "--quality") {
        // Taken unchecked, since the levels depend on the service and --service may still follow
        // on the command line.
        parsed.options.quality = *value;
    } else if (item == "--format") {
        const std::string format = ascii_lower(*value);
        // "jpeg" is stored as "jpg", so the format is one of two spellings from here on.
        if (format == "png") parsed.format = "png";
        else if (format == "jpg" || format == "jpeg") parsed.format = "jpg";
        else return UsageError{"--format takes png or jpg"};
    }
    return std::nullopt;
}

ParsedCommand parse_generate(const std::vector<std::string>& arguments) {
    GenerateArguments parsed;
    std::optional<std::string> prompt;
    const auto stop = read_arguments(arguments, generate_help(), "generate takes one prompt; put it in quotes",
                                     parsed.output, prompt, [&](const std::string& item, ArgumentReader& reader) {
                                         return generate_option(item, reader, parsed);
                                     });
    // Comes before the test for a prompt, so that "generate --help" works without one.
    if (stop) return *stop;
    // A prompt of nothing but spaces, tabs and line breaks counts as missing. Any other is kept as
    // typed, outer spaces included.
    if (!prompt || prompt->find_first_not_of(" \t\r\n") == std::string::npos) {
        return UsageError{"generate needs a prompt"};
    }
    parsed.prompt = *prompt;
    return parsed;
}

ParsedCommand parse_batch(const std::vector<std::string>& arguments) {
    BatchArguments parsed;
    std::optional<std::string> file;
    const auto stop = read_arguments(arguments, kBatchHelp, "batch takes one file", parsed.output, file,
                                     [&](const std::string& item, ArgumentReader& reader) -> std::optional<UsageError> {
                                         if (item != "--resume") return UsageError{"unknown option " + item};
                                         // Without this, the "yes" of "--resume=yes" would be read
                                         // as the batch file.
                                         if (reader.value_attached()) return UsageError{"--resume takes no value"};
                                         parsed.resume = true;
                                         return std::nullopt;
                                     });
    if (stop) return *stop;
    // Only the name is checked here; whether the file can be read shows when the batch is run.
    if (!file || file->empty()) return UsageError{"batch needs a file of prompts"};
    parsed.file = *file;
    return parsed;
}

}  // namespace

bool names_command(const std::vector<std::string>& arguments) {
    return arguments.size() > 1 && (arguments[1] == "generate" || arguments[1] == "batch");
}

ParsedCommand parse_command(const std::vector<std::string>& arguments) {
    // This check also guards the access to arguments[1] below and leaves "batch" as the only other
    // case. A new command needs a place in names_command() and in the choice below, or it would be
    // parsed as a batch.
    if (!names_command(arguments)) return UsageError{"unknown command"};
    return arguments[1] == "generate" ? parse_generate(arguments) : parse_batch(arguments);
}

// The text ends without a newline, unlike the two commands' own help.
std::string commands_summary() {
    return "Commands (no display needed):\n"
           "  zorblax generate \"PROMPT\" [options]   make images from a prompt\n"
           "  zorblax batch FILE [options]          make the images of every prompt in a file\n"
           "Run 'zorblax generate --help' or 'zorblax batch --help' for their options.\n"
           "Without a command the window opens.";
}

}  // namespace zorblax::cli
