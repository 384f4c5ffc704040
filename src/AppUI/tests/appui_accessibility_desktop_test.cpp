// The module's controls as a screen reader sees them: a child process shows them with Qt's
// accessibility on, and the test walks its tree over the accessibility bus.
#include "Platform/Accessibility/tests/atspi_test_client.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>

namespace {

using namespace std::chrono_literals;
using Platform::Accessibility::testing::AccessibleRef;
using Platform::Accessibility::testing::AtspiTestClient;

constexpr std::uint32_t pushButtonRole = 43;
constexpr std::uint32_t dialogRole = 16;
constexpr std::uint32_t checkBoxRole = 7;
constexpr std::uint32_t listItemRole = 32;
constexpr std::uint32_t textRole = 61;
constexpr std::uint32_t headingRole = 83;

struct Node
{
    std::uint32_t role = 0;
    QString name;
    int depth = 0;
};

QDBusMessage call(QDBusConnection& bus, const AccessibleRef& ref, const QString& interface, const QString& method,
                  const QVariantList& arguments = {})
{
    QDBusMessage message = QDBusMessage::createMethodCall(ref.service, ref.path.path(), interface, method);
    message.setArguments(arguments);
    return bus.call(message, QDBus::Block, 2000);
}

void walk(QDBusConnection& bus, AtspiTestClient& atspi, const AccessibleRef& ref, int depth, QList<Node>& nodes)
{
    if (depth > 16)
        return;
    const QString accessible = QStringLiteral("org.a11y.atspi.Accessible");
    Node node;
    node.depth = depth;
    const QDBusMessage role = call(bus, ref, accessible, QStringLiteral("GetRole"));
    if (role.type() == QDBusMessage::ReplyMessage && !role.arguments().isEmpty())
        node.role = role.arguments().constFirst().toUInt();
    const QDBusMessage name = call(bus, ref, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                                   {accessible, QStringLiteral("Name")});
    if (name.type() == QDBusMessage::ReplyMessage && !name.arguments().isEmpty())
        node.name = name.arguments().constFirst().value<QDBusVariant>().variant().toString();
    nodes.append(node);
    const auto children = QCoro::waitFor(atspi.children(ref));
    if (!children)
        return;
    for (const AccessibleRef& child : *children)
        walk(bus, atspi, child, depth + 1, nodes);
}

// The host program shows the module's views with Qt's accessibility on; the test walks its tree.
class AppUIAccessibilityDesktopTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) {
            if (qEnvironmentVariableIsSet("VORELA_DESKTOP_RUN"))
                FAIL() << "no DISPLAY inside scripts/headless-desktop";
            GTEST_SKIP() << "no DISPLAY: run under scripts/headless-desktop";
        }
        const std::optional<QString> address = QCoro::waitFor(AtspiTestClient::busAddress(1s));
        ASSERT_TRUE(address) << "no accessibility bus";
        atspi = std::make_unique<AtspiTestClient>(*address, 1s);
        ASSERT_TRUE(atspi->isConnected());
        bus = QDBusConnection::connectToBus(*address, busName);
        ASSERT_TRUE(bus.isConnected());
    }

    void TearDown() override
    {
        program.kill();
        program.waitForFinished(3000);
        QDBusConnection::disconnectFromBus(busName);
    }

    // Starts the host with `arguments` and walks its tree into `nodes`, until at least two nodes
    // of `role` are there.
    void walkHost(const QStringList& arguments, std::uint32_t role)
    {
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        environment.remove(QStringLiteral("QT_QUICK_BACKEND"));
        program.setProcessEnvironment(environment);
        program.start(QStringLiteral(ACCESSIBILITY_HOST_PROGRAM), arguments);
        ASSERT_TRUE(program.waitForReadyRead(10000)) << program.readAllStandardError().toStdString();
        ASSERT_EQ(program.readLine().trimmed(), QByteArray("ready"));

        const auto application = QCoro::waitFor(atspi->waitForApplication(program.processId(), 10s));
        ASSERT_TRUE(application) << atspi->lastError().toStdString();
        // Qt fills the tree of a new window in a moment: look until the controls are there.
        for (int attempt = 0; attempt < 50; ++attempt) {
            nodes.clear();
            walk(bus, *atspi, *application, 0, nodes);
            const bool complete = std::count_if(nodes.begin(), nodes.end(),
                                                [role](const Node& n) { return n.role == role; })
                >= 2;
            if (complete)
                break;
            QThread::msleep(100);
        }
    }

    bool has(std::uint32_t role, const char* name) const
    {
        return std::any_of(nodes.begin(), nodes.end(),
                           [&](const Node& n) { return n.role == role && n.name == QString::fromLatin1(name); });
    }

    const QString busName = QStringLiteral("appui-accessibility-test");
    std::unique_ptr<AtspiTestClient> atspi;
    QDBusConnection bus{QString()};
    QProcess program;
    QList<Node> nodes;
};

TEST_F(AppUIAccessibilityDesktopTest, ButtonsAndTheOverlayDialogReachTheScreenReader)
{
    ASSERT_NO_FATAL_FAILURE(walkHost({}, pushButtonRole));
    EXPECT_TRUE(has(pushButtonRole, "Play"));
    EXPECT_TRUE(has(pushButtonRole, "Close"));
    EXPECT_TRUE(has(dialogRole, "Help"));
}

TEST_F(AppUIAccessibilityDesktopTest, TheSidebarToggleAndVoicePickerReachTheScreenReader)
{
    ASSERT_NO_FATAL_FAILURE(walkHost({QStringLiteral("views")}, listItemRole));
    // The sidebar: rows are buttons named by their titles, the selected one says so.
    EXPECT_TRUE(has(pushButtonRole, "Home"));
    EXPECT_TRUE(has(pushButtonRole, "Settings"));
    EXPECT_TRUE(has(checkBoxRole, "Read aloud"));
    // The open picker: its trigger, the search field, the featured cell and the voice rows.
    EXPECT_TRUE(has(pushButtonRole, "Star, Bright"));
    EXPECT_TRUE(has(listItemRole, "Anna, Warm"));
    EXPECT_TRUE(has(listItemRole, "Alex, Calm"));
    EXPECT_TRUE(has(textRole, "Search voices"));
    EXPECT_TRUE(has(headingRole, "English (2)"));
}

} // namespace
