#pragma once

#include <string>
#include <vector>

namespace zorblax::cli {

/** Exit statuses of the command line. */
inline constexpr int kAllMade = 0;
inline constexpr int kSomeFailed = 1;
inline constexpr int kBadUsage = 2;
inline constexpr int kInterrupted = 130;  ///< stopped by Ctrl+C, as shells count it

/** Runs `zorblax generate ...` or `zorblax batch ...` without a display: the same
 *  settings, services, key checks, metadata and gallery records as the window. Makes
 *  its own QCoreApplication. Returns the exit status. */
int run_command(int argc, char** argv);

/** Whether the program's arguments name a command (see cli_arguments.h). */
bool is_command(int argc, char** argv);

}  // namespace zorblax::cli
