/*
 * Checks when graphical_session_problem() returns a message and when it returns an empty string,
 * which means a session can be used. Each case sets the three environment variables, calls the
 * function once and compares the outcome with the expected refusal.
 */
#include "base/graphical_session.h"

#include "support/core/scoped_env.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace zorblax;

namespace {

struct SessionCase {
    const char* name;
    std::optional<std::string> display, wayland, platform;
    bool refused;
};

// An empty DISPLAY counts as none. Asking for xcb or wayland does not help without its display,
// while offscreen passes with neither.
const SessionCase kSessions[] = {
    {"NothingSet", std::nullopt, std::nullopt, std::nullopt, true},
    {"EmptyDisplay", "", std::nullopt, std::nullopt, true},
    {"X11", ":0", std::nullopt, std::nullopt, false},
    {"Wayland", std::nullopt, "wayland-0", std::nullopt, false},
    {"XcbAskedWithoutDisplay", std::nullopt, std::nullopt, "xcb", true},
    {"WaylandAskedWithoutSocket", std::nullopt, std::nullopt, "wayland", true},
    {"OffscreenNeedsNothing", std::nullopt, std::nullopt, "offscreen", false},
};

class GraphicalSession : public ::testing::TestWithParam<SessionCase> {};

TEST_P(GraphicalSession, RefusesOnlyWithoutDisplay) {
    const auto& c = GetParam();
    test::ScopedEnv env;
    // All three are assigned even when the case has no value, so the desktop running the tests
    // cannot influence the result.
    env.assign("DISPLAY", c.display);
    env.assign("WAYLAND_DISPLAY", c.wayland);
    env.assign("QT_QPA_PLATFORM", c.platform);
    const std::string problem = graphical_session_problem();
    EXPECT_EQ(!problem.empty(), c.refused) << problem;
    if (c.refused) {
        EXPECT_NE(problem.find("needs a graphical session"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, GraphicalSession, ::testing::ValuesIn(kSessions),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
