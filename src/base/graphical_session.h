#pragma once

#include <string>

namespace zorblax {

/** Empty when a window can be shown; else the sentence to print before exiting. Checked
 *  before the application object exists, because Qt aborts without a display and
 *  suggests reinstalling, which does not help. A platform chosen through
 *  QT_QPA_PLATFORM other than xcb or wayland (offscreen, vnc, ...) is left to Qt. */
std::string graphical_session_problem();

}  // namespace zorblax
