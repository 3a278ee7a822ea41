#include "config/graphical_session.h"

#include "config/environment.h"

#include <dlfcn.h>

#include <optional>
#include <string_view>
#include <vector>

namespace zorblax {
namespace {

/** A shared library opened for one probe and closed again. */
class Library {
public:
    explicit Library(const char* name) : handle_(::dlopen(name, RTLD_NOW | RTLD_LOCAL)) {}
    ~Library() {
        if (handle_) ::dlclose(handle_);
    }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    template <typename Function>
    Function* find(const char* symbol) const {
        return handle_ ? reinterpret_cast<Function*>(::dlsym(handle_, symbol)) : nullptr;
    }

private:
    void* handle_;
};

/** Whether the X server DISPLAY names accepts a connection (the full handshake, so a
 *  refused authorisation counts as unreachable too); nothing when libxcb is missing. */
std::optional<bool> x_server_answers() {
    const Library xcb("libxcb.so.1");
    using Connect = void*(const char*, int*);
    using HasError = int(void*);
    using Disconnect = void(void*);
    auto* connect = xcb.find<Connect>("xcb_connect");
    auto* has_error = xcb.find<HasError>("xcb_connection_has_error");
    auto* disconnect = xcb.find<Disconnect>("xcb_disconnect");
    if (!connect || !has_error || !disconnect) return std::nullopt;
    void* connection = connect(nullptr, nullptr);
    const bool answered = connection && has_error(connection) == 0;
    if (connection) disconnect(connection);  // also frees a connection in error
    return answered;
}

/** Whether the compositor's socket (WAYLAND_DISPLAY under XDG_RUNTIME_DIR, or a path)
 *  accepts a connection; nothing when libwayland-client is missing. */
std::optional<bool> wayland_compositor_answers() {
    const Library wayland("libwayland-client.so.0");
    using Connect = void*(const char*);
    using Disconnect = void(void*);
    auto* connect = wayland.find<Connect>("wl_display_connect");
    auto* disconnect = wayland.find<Disconnect>("wl_display_disconnect");
    if (!connect || !disconnect) return std::nullopt;
    void* display = connect(nullptr);
    if (!display) return false;
    disconnect(display);
    return true;
}

std::vector<std::string> platforms_asked_for(const std::string& setting) {
    std::vector<std::string> names;
    std::string_view rest = setting;
    while (!rest.empty()) {
        const std::size_t end = rest.find(';');
        std::string_view entry = rest.substr(0, end);
        entry = entry.substr(0, entry.find(':'));  // "xcb:option=value"
        if (!entry.empty()) names.emplace_back(entry);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    return names;
}

}  // namespace

std::string graphical_session_problem() {
    const std::vector<std::string> asked = platforms_asked_for(env_value("QT_QPA_PLATFORM"));
    bool try_x = asked.empty(), try_wayland = asked.empty();
    for (const auto& name : asked) {
        if (name == "xcb") try_x = true;
        else if (name == "wayland" || name.starts_with("wayland-")) try_wayland = true;
        else return {};  // offscreen, vnc, eglfs, ...: Qt's own business
    }
    const std::string display = env_value("DISPLAY");
    const std::string wayland_display = env_value("WAYLAND_DISPLAY");
    try_x = try_x && !display.empty();
    try_wayland = try_wayland && !wayland_display.empty();
    if (!try_x && !try_wayland) {
        if (!display.empty() || !wayland_display.empty()) return {};  // not the one asked for: Qt says so
        return "Zorblax Me needs a graphical session: neither DISPLAY nor WAYLAND_DISPLAY is set.\n"
               "Start it from your desktop, or on a machine without a screen run it under xvfb-run.";
    }
    // Any display that answers will do; Qt takes the one it prefers among them.
    std::vector<std::string> unreachable;
    if (try_wayland) {
        const auto answers = wayland_compositor_answers();
        if (!answers || *answers) return {};
        unreachable.push_back("the Wayland compositor WAYLAND_DISPLAY=" + wayland_display);
    }
    if (try_x) {
        const auto answers = x_server_answers();
        if (!answers || *answers) return {};
        unreachable.push_back("the X display DISPLAY=" + display);
    }
    std::string text = "Zorblax Me cannot reach ";
    for (std::size_t i = 0; i < unreachable.size(); ++i) text += (i == 0 ? "" : " nor ") + unreachable[i];
    return text + ": no server answers there, or it refused the connection.\n"
                  "Start the app from your desktop session, or check that variable; on a machine "
                  "without a screen run it under xvfb-run.";
}

}  // namespace zorblax
