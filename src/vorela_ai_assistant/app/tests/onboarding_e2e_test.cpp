// The real executable on a fresh home shows onboarding, walked as a screen reader walks it: each
// screen's button pressed over the accessibility bus, one step back, the dictation demo skipped
// through, up to set-up complete; killed there, it greets the user on the next start and carries
// on where they stopped.

#include "e2e_support.h"

#include "Platform/Accessibility/tests/atspi_test_client.h"

#include "Foundation/testing/run.h"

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

    // The demo ignores a second continue within 0.75 s of the last one (a double click): wait
    // that out, press once, and see the next heading.
    void pressAfterTheDoubleClickGuard(uint role, const QString& name, const QString& heading)
    {
        const auto until = std::chrono::steady_clock::now() + 1s;
        fdn::testing::detail::pumpUntil([&] { return std::chrono::steady_clock::now() >= until; },
                                        fdn::testing::Guard{5s, false});
        ASSERT_NO_FATAL_FAILURE(press(role, name));
        if (!heading.isEmpty()) {
            ASSERT_TRUE(find(headingRole, heading)) << "no heading " << heading.toStdString();
        }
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
    // Voice typing moves on by itself to the dictation demo, which on the placeholder services
    // can only be skipped through: its introduction, the chat window, the mail window.
    ASSERT_TRUE(find(headingRole, QStringLiteral("Setting up voice typing")));
    ASSERT_TRUE(find(headingRole, QStringLiteral("Now try it for real"), 20s));
    // The introduction's Next fades in over its first second and a half.
    ASSERT_NO_FATAL_FAILURE(pressAfterTheDoubleClickGuard(pushButtonRole, QStringLiteral("Next"),
                                                          QStringLiteral("Reply to a chat message")));
    ASSERT_NO_FATAL_FAILURE(
        pressAfterTheDoubleClickGuard(pushButtonRole, QStringLiteral("Skip"), QStringLiteral("Write an e-mail")));
    ASSERT_NO_FATAL_FAILURE(pressAfterTheDoubleClickGuard(pushButtonRole, QStringLiteral("Skip"), QString()));
    // Set-up complete is a checkpoint.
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

} // namespace
