// Screen readers see the subtitles card and the tooltip: both shown by a child process, walked
// over the accessibility bus.
#include "Platform/Accessibility/tests/accessible_roles_walk.h"

#include <QCoro/QCoroTask>
#include <QDBusConnection>
#include <QFile>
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

TEST(ReadAloudPanelsAccessibility, TheCardAndTheTooltipHaveRolesAndNames)
{
    if (!qEnvironmentVariableIsSet("VORELA_DESKTOP_RUN"))
        GTEST_SKIP() << "needs scripts/headless-desktop";
    ASSERT_TRUE(Platform::Accessibility::testing::setAccessibilityEnabled(true));

    QProcess host;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.remove(QStringLiteral("QT_QUICK_BACKEND"));
    host.setProcessEnvironment(environment);
    host.start(QStringLiteral(VORELA_ACCESSIBILITY_HOST), {});
    ASSERT_TRUE(host.waitForReadyRead(10000)) << host.readAllStandardError().toStdString();

    const std::optional<QString> address = QCoro::waitFor(AtspiTestClient::busAddress(2s));
    ASSERT_TRUE(address);
    AtspiTestClient client(*address, 2s);
    const std::optional<AccessibleRef> application = QCoro::waitFor(client.waitForApplication(host.processId(), 10s));
    ASSERT_TRUE(application) << client.lastError().toStdString();
    QDBusConnection bus = QDBusConnection::connectToBus(*address, QStringLiteral("panels-walk"));
    std::set<Node> seen;
    collectRolesAndNames(client, bus, *application, seen);
    QDBusConnection::disconnectFromBus(QStringLiteral("panels-walk"));
    host.kill();
    host.waitForFinished();

    for (const Node& expected : {Node{QStringLiteral("panel"), QStringLiteral("Subtitles")},
                                 Node{QStringLiteral("label"), QStringLiteral("Read aloud text")},
                                 Node{QStringLiteral("push button"), QStringLiteral("Close subtitles")},
                                 Node{QStringLiteral("label"), QStringLiteral("1.5×")},
                                 Node{QStringLiteral("push button"), QStringLiteral("Play")},
                                 Node{QStringLiteral("label"), QStringLiteral("0:00")},
                                 Node{QStringLiteral("push button"), QStringLiteral("More")},
                                 Node{QStringLiteral("push button"), QStringLiteral("Close")}}) {
        EXPECT_TRUE(seen.count(expected)) << expected.first.toStdString() << " " << expected.second.toStdString();
    }
    if (HasFailure()) {
        for (const Node& node : seen)
            std::cerr << node.first.toStdString() << " / " << node.second.toStdString() << "\n";
    }
}

} // namespace
