// The lifecycle source over the real desktop: a GTK application's window coming to the front
// under a window manager is an activation with its process id, and the application's end is a
// termination.
#include "AccessibilityKit/ax_app_lifecycle_source.h"

#include "Foundation/testing/run.h"
#include "Foundation/testing/window_manager.h"
#include "Platform/Accessibility/tests/text_target.h"
#include "Platform/Workspace/fake_workspace_notifications.h"
#include "Platform/Workspace/linux_workspace_applications.h"
#include "Platform/Workspace/x11_workspace_system_reader.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <gtest/gtest.h>

#include <csignal>
#include <iostream>

namespace AccessibilityKit {
namespace {

using namespace std::chrono_literals;
using Platform::Accessibility::testing::TextTarget;

QCoro::Task<void> finished()
{
    co_return;
}

bool run(const QString& program, const QStringList& arguments, QByteArray* output = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(5000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return false;
    if (output)
        *output = process.readAllStandardOutput();
    return true;
}

bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    QDeadlineTimer deadline(timeout);
    while (!done() && !deadline.hasExpired()) {
        fdn::mainExecutor().runPending();
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return done();
}

TEST(AXWorkspaceLifecycleSourceDesktop, aTargetsWindowActivatesItsProcessAndItsEndTerminatesIt)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") || qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        if (qEnvironmentVariableIsSet("VORELA_DESKTOP_RUN"))
            FAIL() << "no DISPLAY or session bus inside scripts/headless-desktop";
        GTEST_SKIP() << "no desktop: run under scripts/headless-desktop";
    }
    fdn::testing::WindowManager windowManager;
    ASSERT_TRUE(windowManager.start());

    auto applications = std::make_shared<Platform::LinuxWorkspaceApplications>(
        std::make_shared<Platform::X11WorkspaceSystemReader>(), true);
    // Its watcher is in place once a job posted after its start has run.
    auto watching = std::make_shared<std::atomic<bool>>(false);
    applications->onWatcherThread([watching] { *watching = true; });
    ASSERT_TRUE(pumpUntil([&] { return watching->load(); }, 5s));

    AXWorkspaceLifecycleSource source(applications, std::make_shared<Platform::FakeWorkspaceNotifications>());
    std::vector<AXApplicationLifecycleEvent> events;
    source.start([&events](AXApplicationLifecycleEvent event) -> QCoro::Task<void> {
        events.push_back(std::move(event));
        return finished();
    });

    TextTarget target;
    ASSERT_TRUE(target.start({QStringLiteral("--title"), QStringLiteral("Lifecycle Target")}));
    const qint32 pid = qint32(target.processId());
    const auto window = QCoro::waitFor(target.nextReport(QStringLiteral("window "), 10s));
    ASSERT_TRUE(window);
    // Openbox focuses a new window; asking for it as well makes the test not depend on that.
    ASSERT_TRUE(run(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), *window}));

    const auto activation = [&]() -> std::optional<AXApplicationActivated> {
        for (const auto& event : events) {
            if (const auto* activated = std::get_if<AXApplicationActivated>(&event); activated && activated->pid == pid)
                return *activated;
        }
        return std::nullopt;
    };
    ASSERT_TRUE(pumpUntil([&] { return activation().has_value(); }, 10s)) << "no activation of " << pid;
    ASSERT_TRUE(activation()->bundleId.has_value());
    std::cout << "activated " << pid << " as " << activation()->bundleId->toStdString() << std::endl;

    // The application's connection to the accessibility bus was there before its window; give
    // the watcher's question for its process time to be answered before the end (a loaded
    // machine can take a few hundred milliseconds).
    pumpUntil([] { return false; }, 1s);
    ASSERT_EQ(::kill(pid_t(pid), SIGKILL), 0);
    const auto terminated = [&] {
        return std::find(events.begin(), events.end(), AXApplicationLifecycleEvent(AXApplicationTerminated{pid}))
            != events.end();
    };
    EXPECT_TRUE(pumpUntil(terminated, 10s)) << "no termination of " << pid;
    source.stop();
}

} // namespace
} // namespace AccessibilityKit
