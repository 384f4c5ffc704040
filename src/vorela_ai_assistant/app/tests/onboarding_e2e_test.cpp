// The real executable on a fresh home shows onboarding, walked as a screen reader walks it: each
// screen's button pressed over the accessibility bus, one step back, up to set-up complete; killed
// there, it greets the user on the next start and carries on where they stopped. The permissions
// step is a checkpoint and asks the desktop for accessibility only on the user's press.

#include "e2e_support.h"

#include "Platform/Accessibility/tests/atspi_test_client.h"

#include "Foundation/testing/run.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>

using namespace std::chrono_literals;
using Platform::Accessibility::testing::AccessibleRef;
using Platform::Accessibility::testing::AtspiTestClient;
using vorela::e2e::logged;

namespace {

constexpr uint pushButtonRole = 43;
constexpr uint headingRole = 83;
constexpr uint animationRole = 2;

// The desktop's switch that asks applications to expose themselves.
std::optional<bool> accessibilityEnabled()
{
    QDBusInterface bus(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                       QStringLiteral("org.freedesktop.DBus.Properties"), QDBusConnection::sessionBus());
    const QDBusReply<QDBusVariant> reply = bus.call(QStringLiteral("Get"), QStringLiteral("org.a11y.Status"),
                                                    QStringLiteral("IsEnabled"));
    if (!reply.isValid())
        return std::nullopt;
    return reply.value().variant().toBool();
}

bool setAccessibilityEnabled(bool enabled)
{
    QDBusInterface bus(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                       QStringLiteral("org.freedesktop.DBus.Properties"), QDBusConnection::sessionBus());
    const QDBusMessage reply = bus.call(QStringLiteral("Set"), QStringLiteral("org.a11y.Status"),
                                        QStringLiteral("IsEnabled"), QVariant::fromValue(QDBusVariant(enabled)));
    return reply.type() == QDBusMessage::ReplyMessage;
}

// What a screen reader finds below `object`: one "role name / name" line a node, for a failure.
QCoro::Task<QString> describeTree(AtspiTestClient& client, AccessibleRef object, int depth = 0)
{
    const std::optional<QString> role = co_await client.roleName(object);
    const std::optional<QString> name = co_await client.name(object);
    QString lines = QString(depth * 2, QLatin1Char(' ')) + role.value_or(QStringLiteral("?")) + QStringLiteral(" / ")
        + name.value_or(QString()) + QLatin1Char('\n');
    if (depth < 14) {
        const auto below = co_await client.children(object);
        for (const AccessibleRef& child : below.value_or(QList<AccessibleRef>{}))
            lines += co_await describeTree(client, child, depth + 1);
    }
    co_return lines;
}

class OnboardingEndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(qEnvironmentVariableIsSet("VORELA_DESKTOP_RUN")) << "needs scripts/headless-desktop";
        const std::optional<QString> address = fdn::testing::runTask(AtspiTestClient::busAddress(5s));
        ASSERT_TRUE(address) << "no accessibility bus";
        client = std::make_unique<AtspiTestClient>(*address, 3s);
        ASSERT_TRUE(client->isConnected());
    }

    void TearDown() override
    {
        if (vorela.state() != QProcess::NotRunning) {
            ::kill(static_cast<pid_t>(vorela.processId()), SIGTERM);
            vorela.waitForFinished(20000);
        }
        // The desktop as the other tests expect it.
        setAccessibilityEnabled(false);
    }

    // A start with nobody signed in, Qt's accessibility on.
    void launch()
    {
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        vorela.setProcessEnvironment(environment);
        vorela.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        vorela.start(QStringLiteral(VORELA_EXECUTABLE), {});
        ASSERT_TRUE(vorela.waitForStarted(5000));
        const std::optional<AccessibleRef> found = fdn::testing::runTask(
            client->waitForApplication(vorela.processId(), 30s), {40s});
        ASSERT_TRUE(found) << "the application never reached the accessibility bus";
        application = *found;
    }

    // Presses the button until `heading` shows: a disabled button does nothing, so this waits
    // for the screen to let the user on.
    void pressUntilShown(const QString& button, const QString& heading, std::chrono::milliseconds timeout = 15s)
    {
        QElapsedTimer elapsed;
        elapsed.start();
        while (elapsed.elapsed() < timeout.count()) {
            ASSERT_NO_FATAL_FAILURE(press(pushButtonRole, button));
            if (find(headingRole, heading, 1s))
                return;
        }
        FAIL() << heading.toStdString() << " never came after pressing " << button.toStdString();
    }

    // Waits until a showing button of that name is there (`present`) or gone.
    void waitForButton(const QString& name, bool present, std::chrono::milliseconds timeout = 15s)
    {
        QElapsedTimer elapsed;
        elapsed.start();
        while (elapsed.elapsed() < timeout.count()) {
            if (find(pushButtonRole, name, 500ms).has_value() == present)
                return;
        }
        FAIL() << "the button " << name.toStdString() << (present ? " never came" : " never went") << "; found:\n"
               << fdn::testing::runTask(describeTree(*client, application), {30s}).toStdString();
    }

    void waitForGone(uint role, const QString& name, std::chrono::milliseconds timeout = 15s)
    {
        QElapsedTimer elapsed;
        elapsed.start();
        while (elapsed.elapsed() < timeout.count()) {
            if (!find(role, name, 300ms))
                return;
        }
        FAIL() << name.toStdString() << " never went";
    }

    std::optional<AccessibleRef> find(uint role, const QString& name, std::chrono::milliseconds timeout = 15s)
    {
        return fdn::testing::runTask(client->waitForNamed(application, role, name, timeout), {timeout + 10s});
    }

    // Finds the control and presses it as a screen reader does.
    void press(uint role, const QString& name)
    {
        const std::optional<AccessibleRef> control = find(role, name);
        ASSERT_TRUE(control) << "no control named " << name.toStdString() << "; found:\n"
                             << fdn::testing::runTask(describeTree(*client, application), {30s}).toStdString();
        const std::optional<bool> done = fdn::testing::runTask(client->doAction(*control, 0));
        ASSERT_TRUE(done && *done) << "Press failed on " << name.toStdString() << ": "
                                   << client->lastError().toStdString();
    }

    void waitForLog(const QString& line)
    {
        fdn::testing::detail::pumpUntil([&] { return vorela.state() == QProcess::NotRunning || logged(line); },
                                        fdn::testing::Guard{30s, false});
        ASSERT_EQ(vorela.state(), QProcess::Running);
    }

    std::unique_ptr<AtspiTestClient> client;
    QProcess vorela;
    AccessibleRef application;
};

TEST_F(OnboardingEndToEnd, AWalkWithABackStepThenAKillAtACheckpointResumesWithTheGreeting)
{
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_NO_FATAL_FAILURE(waitForLog(QStringLiteral("Onboarding: window shown")));

    // Welcome: Next waits for a choice.
    ASSERT_NO_FATAL_FAILURE(press(pushButtonRole, QStringLiteral("Type with your voice, not selected")));
    ASSERT_TRUE(find(pushButtonRole, QStringLiteral("Type with your voice, selected")));
    ASSERT_NO_FATAL_FAILURE(press(pushButtonRole, QStringLiteral("Next")));
    // The intro, then working across applications, a step back to the intro and on again.
    ASSERT_TRUE(find(headingRole, QStringLiteral("Your voice, in every app")));
    ASSERT_NO_FATAL_FAILURE(press(pushButtonRole, QStringLiteral("Next")));
    ASSERT_NO_FATAL_FAILURE(waitForLog(QStringLiteral("Onboarding: checkpoint cross_applications stored")));
    ASSERT_NO_FATAL_FAILURE(press(pushButtonRole, QStringLiteral("Back")));
    ASSERT_TRUE(find(headingRole, QStringLiteral("Your voice, in every app")));
    ASSERT_NO_FATAL_FAILURE(press(pushButtonRole, QStringLiteral("Next")));
    ASSERT_NO_FATAL_FAILURE(press(pushButtonRole, QStringLiteral("Continue")));
    // Permissions: the desktop's accessibility is asked for on the press; Next once it works.
    ASSERT_TRUE(find(headingRole, QStringLiteral("Enable permissions to use Vorela")));
    ASSERT_NO_FATAL_FAILURE(waitForLog(QStringLiteral("Onboarding: checkpoint permissions stored")));
    ASSERT_NO_FATAL_FAILURE(press(pushButtonRole, QStringLiteral("Allow Access")));
    ASSERT_NO_FATAL_FAILURE(pressUntilShown(QStringLiteral("Next"), QStringLiteral("Setting up voice typing")));
    // Voice typing moves on by itself; set-up complete is a checkpoint.
    ASSERT_NO_FATAL_FAILURE(waitForLog(QStringLiteral("Onboarding: checkpoint setup_complete stored")));
    ASSERT_TRUE(find(pushButtonRole, QStringLiteral("Finish")));

    ::kill(static_cast<pid_t>(vorela.processId()), SIGKILL);
    ASSERT_TRUE(vorela.waitForFinished(10000));

    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_TRUE(find(headingRole, QStringLiteral("Let\u2019s pick up where you left off"), 30s));
    ASSERT_NO_FATAL_FAILURE(press(pushButtonRole, QStringLiteral("Continue")));
    ASSERT_NO_FATAL_FAILURE(press(pushButtonRole, QStringLiteral("Finish")));
    ASSERT_NO_FATAL_FAILURE(waitForLog(QStringLiteral("Onboarding: flow ended")));
}

TEST_F(OnboardingEndToEnd, PermissionsResumeAtTheirCheckpointAndAskForAccessibilityOnlyOnThePress)
{
    ASSERT_TRUE(setAccessibilityEnabled(false));
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_NO_FATAL_FAILURE(waitForLog(QStringLiteral("Onboarding: window shown")));
    ASSERT_NO_FATAL_FAILURE(press(pushButtonRole, QStringLiteral("Type with your voice, not selected")));
    ASSERT_NO_FATAL_FAILURE(press(pushButtonRole, QStringLiteral("Next")));
    ASSERT_NO_FATAL_FAILURE(press(pushButtonRole, QStringLiteral("Next")));
    ASSERT_NO_FATAL_FAILURE(press(pushButtonRole, QStringLiteral("Continue")));
    ASSERT_NO_FATAL_FAILURE(waitForLog(QStringLiteral("Onboarding: checkpoint permissions stored")));

    // A fresh start resumes at the permissions checkpoint.
    ::kill(static_cast<pid_t>(vorela.processId()), SIGKILL);
    ASSERT_TRUE(vorela.waitForFinished(10000));
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_TRUE(find(headingRole, QStringLiteral("Let\u2019s pick up where you left off"), 30s));
    ASSERT_NO_FATAL_FAILURE(press(pushButtonRole, QStringLiteral("Continue")));
    ASSERT_TRUE(find(headingRole, QStringLiteral("Enable permissions to use Vorela")));
    // Nothing turned the desktop's switch on by itself: not either start nor the screen.
    EXPECT_EQ(accessibilityEnabled(), std::optional<bool>(false));

    // The press turns it on; granted, with the test microphone there, no card asks any more.
    ASSERT_NO_FATAL_FAILURE(press(pushButtonRole, QStringLiteral("Allow Access")));
    EXPECT_EQ(accessibilityEnabled(), std::optional<bool>(true));
    ASSERT_NO_FATAL_FAILURE(waitForButton(QStringLiteral("Allow Access"), false));
    // The check that the grant works has ended (its spinner gone): verified.
    ASSERT_NO_FATAL_FAILURE(waitForGone(animationRole, QStringLiteral("Loading")));
    ASSERT_NO_FATAL_FAILURE(waitForButton(QStringLiteral("Allow Access"), false));
}

} // namespace
