#pragma once

#include <string>

namespace zorblax {

/** Marks this process not dumpable: it leaves no core file, and the user's other
 *  programs cannot attach to it or read its memory, where the keys are. Call first
 *  in main, before any key is read. Returns why it could not, or empty. */
std::string mark_process_undumpable();

}  // namespace zorblax
