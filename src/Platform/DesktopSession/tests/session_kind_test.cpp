#include "Platform/DesktopSession/desktop_session.h"

#include <QFile>
#include <QLocalServer>
#include <QScopeGuard>
#include <QTemporaryDir>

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

namespace {

// The Wayland display's socket: one that listens is reachable, a name with nobody behind it is
// not, whether given as a path or below the runtime folder.
TEST(WaylandDisplay, ReachableOnlyWhereASocketListens)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QLocalServer server;
    ASSERT_TRUE(server.listen(folder.filePath(QStringLiteral("wayland-test"))));
    const QByteArray display = qgetenv("WAYLAND_DISPLAY");
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    const auto restore = qScopeGuard([&] {
        qputenv("WAYLAND_DISPLAY", display);
        qputenv("XDG_RUNTIME_DIR", runtime);
    });

    qputenv("WAYLAND_DISPLAY", QFile::encodeName(folder.filePath(QStringLiteral("wayland-test"))));
    EXPECT_EQ(Platform::DesktopSession::waylandDisplayProblem(), std::nullopt);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder.path()));
    qputenv("WAYLAND_DISPLAY", "wayland-test");
    EXPECT_EQ(Platform::DesktopSession::waylandDisplayProblem(), std::nullopt);
    qputenv("WAYLAND_DISPLAY", "wayland-nobody");
    const auto problem = Platform::DesktopSession::waylandDisplayProblem();
    ASSERT_TRUE(problem);
    EXPECT_TRUE(problem->contains(QStringLiteral("cannot be reached"))) << problem->toStdString();
}

} // namespace
