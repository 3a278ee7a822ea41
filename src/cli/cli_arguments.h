#pragma once

#include "services/generation.h"
#include "services/image_options.h"

#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace zorblax::cli {

/** What `zorblax generate` and `zorblax batch` share. */
struct OutputArguments {
    std::optional<std::filesystem::path> out;  ///< --out: the images folder for this run
    bool json = false;                         ///< --json: a JSON line per finished image
    bool verbose = false;                      ///< --verbose: the engine's log on stderr
};

/** `zorblax generate "PROMPT" [options]`. */
struct GenerateArguments {
    std::string prompt;
    ServiceId service = default_service();
    ImageOptions options;
    bool size_given = false;  ///< --size was given (checked against the service once its model is known)
    std::string format = "png";
    OutputArguments output;
};

/** `zorblax batch FILE [options]`. */
struct BatchArguments {
    std::filesystem::path file;
    bool resume = false;
    OutputArguments output;
};

/** `zorblax generate --help` and the like: the command's help text is the answer. */
struct HelpRequest {
    std::string text;
};

/** The command line was not understood; the message says what is wrong. */
struct UsageError {
    std::string message;
};

using ParsedCommand = std::variant<GenerateArguments, BatchArguments, HelpRequest, UsageError>;

/** Whether the first argument names a command ("generate" or "batch"); with none, the
 *  window starts. */
bool names_command(const std::vector<std::string>& arguments);

/** Reads the arguments after the program's name, the command first. */
ParsedCommand parse_command(const std::vector<std::string>& arguments);

/** The commands in a few lines, for `zorblax --help`. */
std::string commands_summary();

}  // namespace zorblax::cli
