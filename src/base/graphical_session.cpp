/*
 * Decides from three environment variables whether a window can open, and returns an error text or
 * an empty string.
 */
#include "base/graphical_session.h"

#include "base/environment.h"

namespace zorblax {

std::string graphical_session_problem() {
    const std::string platform = env_value("QT_QPA_PLATFORM");
    // Prefixes also match variants such as "wayland-egl"; an unset platform counts as needing a
    // display.
    const bool needs_display = platform.empty() || platform.starts_with("xcb") || platform.starts_with("wayland");
    if (!needs_display || !env_value("DISPLAY").empty() || !env_value("WAYLAND_DISPLAY").empty()) return {};
    return "Zorblax Me needs a graphical session: neither DISPLAY nor WAYLAND_DISPLAY is set.\n"
           "Start it from your desktop, or on a machine without a screen run it under xvfb-run.";
}

}  // namespace zorblax
