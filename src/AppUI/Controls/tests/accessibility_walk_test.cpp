// Screen readers see the shared controls: a window of them in a child process, walked over the
// accessibility bus.
#include "Platform/Accessibility/tests/accessible_roles_walk.h"

#include <QCoro/QCoroTask>
#include <QDBusConnection>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <iostream>
#include <set>
#include <utility>

using Platform::Accessibility::testing::AccessibleRef;
using Platform::Accessibility::testing::AtspiTestClient;
using Platform::Accessibility::testing::collectRolesAndNames;
using Platform::Accessibility::testing::RoleAndName;
using namespace std::chrono_literals;

namespace {

using Node = RoleAndName;

TEST(SharedControlsAccessibility, ControlsHaveRolesAndNames)
{
    if (!qEnvironmentVariableIsSet("VORELA_DESKTOP_RUN"))
        GTEST_SKIP() << "needs scripts/headless-desktop";
    ASSERT_TRUE(Platform::Accessibility::testing::setAccessibilityEnabled(true));
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("controls.qml"));
    QFile qml(file);
    ASSERT_TRUE(qml.open(QIODevice::WriteOnly));
    qml.write(R"(
        import QtQuick
        import Vorela.DesignKit
        import Vorela.AppUI.Controls
        Column {
            width: 480
            BannerCardView {
                content: ({ title: "Banner title", body: "Banner body", isDismissible: true,
                            primaryAction: { id: "ok", label: "Allow" } })
            }
            KeyboardShortcutDisplay { keys: ["\u2318", "K"] }
            VRLPrimaryButton { width: 200; title: "Continue" }
            SettingsRow { width: 300; title: "Sound"; info: "Why" }
            NavigationControlGroup { canGoBack: true }
            HeroStatsRow { columns: [{ value: "12", label: "Words" }] }
            IconButton { accessibleName: "Edit"; Rectangle { width: 16; height: 16 } }
            BlobView { width: 40; height: 40 }
            DownloadButtonView { }
            ModelRowView { width: 400; entry: ({ id: "a", name: "Small model", description: "", provider: "vorela", status: { kind: "installed" } }) }
        }
    )");
    qml.close();

    QProcess host;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.remove(QStringLiteral("QT_QUICK_BACKEND"));
    host.setProcessEnvironment(environment);
    host.start(QStringLiteral(VORELA_ACCESSIBILITY_HOST), {file});
    ASSERT_TRUE(host.waitForReadyRead(10000)) << host.readAllStandardError().toStdString();

    const std::optional<QString> address = QCoro::waitFor(AtspiTestClient::busAddress(2s));
    ASSERT_TRUE(address);
    AtspiTestClient client(*address, 2s);
    const std::optional<AccessibleRef> application = QCoro::waitFor(client.waitForApplication(host.processId(), 10s));
    ASSERT_TRUE(application) << client.lastError().toStdString();
    QDBusConnection bus = QDBusConnection::connectToBus(*address, QStringLiteral("controls-walk"));
    std::set<Node> seen;
    collectRolesAndNames(client, bus, *application, seen);
    QDBusConnection::disconnectFromBus(QStringLiteral("controls-walk"));
    host.kill();
    host.waitForFinished();

    for (const Node& expected : {Node{QStringLiteral("push button"), QStringLiteral("Allow")},
                                 Node{QStringLiteral("label"), QStringLiteral("Banner title")},
                                 Node{QStringLiteral("label"), QStringLiteral("\u2318 + K")},
                                 Node{QStringLiteral("push button"), QStringLiteral("Continue")},
                                 Node{QStringLiteral("push button"), QStringLiteral("Info")},
                                 Node{QStringLiteral("push button"), QStringLiteral("Back")},
                                 Node{QStringLiteral("push button"), QStringLiteral("Forward")},
                                 Node{QStringLiteral("label"), QStringLiteral("12 Words")},
                                 Node{QStringLiteral("push button"), QStringLiteral("Edit")},
                                 Node{QStringLiteral("graphic"), QStringLiteral("Audio level")},
                                 Node{QStringLiteral("push button"), QStringLiteral("Download")},
                                 Node{QStringLiteral("push button"), QStringLiteral("Delete")}}) {
        EXPECT_TRUE(seen.count(expected)) << expected.first.toStdString() << " " << expected.second.toStdString();
    }
    // Controls a row does not show stay hidden from screen readers too.
    for (const char* hidden : {"Stop", "Retry", "Update"})
        EXPECT_FALSE(seen.count(Node{QStringLiteral("push button"), QString::fromLatin1(hidden)})) << hidden;
    if (HasFailure()) {
        for (const Node& node : seen)
            std::cerr << node.first.toStdString() << " / " << node.second.toStdString() << "\n";
    }
}

} // namespace
