// Screen readers see the kit's controls: a window of them in a child process, walked over the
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

TEST(DesignKitAccessibility, ControlsHaveRolesAndNames)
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
        Column {
            width: 200
            VRLButton { text: "Save" }
            VRLButton { text: "Cancel"; variation: "secondary" }
            VRLText { text: "Styled text" }
            VRLSkeleton { width: 100; lines: 2 }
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
    QDBusConnection bus = QDBusConnection::connectToBus(*address, QStringLiteral("kit-walk"));
    std::set<Node> seen;
    collectRolesAndNames(client, bus, *application, seen);
    QDBusConnection::disconnectFromBus(QStringLiteral("kit-walk"));
    host.kill();
    host.waitForFinished();

    for (const Node& expected : {Node{QStringLiteral("push button"), QStringLiteral("Save")},
                                 Node{QStringLiteral("push button"), QStringLiteral("Cancel")},
                                 Node{QStringLiteral("label"), QStringLiteral("Styled text")},
                                 Node{QStringLiteral("animation"), QStringLiteral("Loading")}}) {
        EXPECT_TRUE(seen.count(expected)) << expected.first.toStdString() << " " << expected.second.toStdString();
    }
    if (HasFailure()) {
        for (const Node& node : seen)
            std::cerr << node.first.toStdString() << " / " << node.second.toStdString() << "\n";
    }
}

} // namespace
