/*
 * Clears the kernel's dumpable flag for this process and returns the errno text on failure.
 */
#include "config/undumpable.h"

#include <sys/prctl.h>

#include <cerrno>
#include <cstring>

namespace zorblax {

std::string mark_process_undumpable() {
    if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) return std::strerror(errno);
    return {};
}

}  // namespace zorblax
