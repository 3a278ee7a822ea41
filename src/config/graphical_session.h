#pragma once

#include <string>

namespace zorblax {

/** Empty when a window can be shown; else the sentence to print before exiting. Checked
 *  before the application object exists, because Qt aborts without a display and
 *  suggests reinstalling, which does not help. Besides the variables, the display they
 *  name is tried: an X server is connected to (through libxcb, which Qt's X11 support
 *  loads anyway) and a Wayland compositor's socket is opened (through libwayland-client).
 *  A platform chosen through QT_QPA_PLATFORM other than xcb or wayland (offscreen,
 *  vnc, ...) is left to Qt, and so is a display whose library is not installed. */
std::string graphical_session_problem();

}  // namespace zorblax
