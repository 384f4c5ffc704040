#include "Platform/DesktopSession/desktop_session.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using Platform::DesktopSession::SessionKind;
using Platform::DesktopSession::sessionKind;

struct Case
{
    std::vector<std::pair<QString, QString>> variables;
    SessionKind expected;
};

TEST(SessionKind, TheDesktopsOwnWordDecides)
{
    const std::vector<Case> cases = {
        {{}, SessionKind::x11},
        {{{"DISPLAY", ":0"}}, SessionKind::x11},
        {{{"XDG_SESSION_TYPE", "x11"}, {"DISPLAY", ":0"}}, SessionKind::x11},
        {{{"WAYLAND_DISPLAY", "wayland-0"}}, SessionKind::wayland},
        // XWayland's display beside a Wayland one.
        {{{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":1"}}, SessionKind::wayland},
        {{{"XDG_SESSION_TYPE", "Wayland"}}, SessionKind::wayland},
        {{{"WAYLAND_DISPLAY", ""}, {"XDG_SESSION_TYPE", "tty"}}, SessionKind::x11},
    };
    for (const Case& c : cases) {
        QProcessEnvironment environment;
        QString shown;
        for (const auto& [name, value] : c.variables) {
            environment.insert(name, value);
            shown += name + "=" + value + " ";
        }
        EXPECT_EQ(sessionKind(environment), c.expected) << shown.toStdString();
    }
}

} // namespace
