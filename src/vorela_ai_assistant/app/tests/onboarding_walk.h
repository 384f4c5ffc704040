// Onboarding on the real executable, walked as a screen reader walks it: each screen's controls
// found and pressed over the accessibility bus, fields typed into with the X pointer and keyboard.
// Each walk starts as on a new machine: no kept session, no finished onboarding, no settings.
#pragma once

#include "e2e_support.h"

#include "OnboardingFlow/flow_graph_loader.h"
#include "OnboardingFlow/onboarding_progress_persistence.h"
#include "OnboardingFlow/onboarding_resources.h"
#include "Platform/Accessibility/tests/atspi_test_client.h"

#include "Foundation/bundle.h"
#include "Foundation/paths.h"
#include "Foundation/user_defaults.h"

#include "Foundation/testing/desktop_run.h"
#include "Foundation/testing/run.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <initializer_list>
#include <memory>
#include <optional>

namespace vorela::e2e {

using namespace std::chrono_literals;
using Platform::Accessibility::testing::AccessibleRef;
using Platform::Accessibility::testing::AtspiTestClient;

inline constexpr uint pushButtonRole = 43;
inline constexpr uint sliderRole = 51;
inline constexpr uint headingRole = 83;
inline constexpr uint textRole = 61;
inline constexpr uint passwordTextRole = 40;
inline constexpr uint animationRole = 2;

// The desktop's switch that asks applications to expose themselves.
inline std::optional<bool> accessibilityEnabled()
{
    QDBusInterface bus(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                       QStringLiteral("org.freedesktop.DBus.Properties"), QDBusConnection::sessionBus());
    const QDBusReply<QDBusVariant> reply = bus.call(QStringLiteral("Get"), QStringLiteral("org.a11y.Status"),
                                                    QStringLiteral("IsEnabled"));
    if (!reply.isValid())
        return std::nullopt;
    return reply.value().variant().toBool();
}

inline bool setAccessibilityEnabled(bool enabled)
{
    QDBusInterface bus(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                       QStringLiteral("org.freedesktop.DBus.Properties"), QDBusConnection::sessionBus());
    const QDBusMessage reply = bus.call(QStringLiteral("Set"), QStringLiteral("org.a11y.Status"),
                                        QStringLiteral("IsEnabled"), QVariant::fromValue(QDBusVariant(enabled)));
    return reply.type() == QDBusMessage::ReplyMessage;
}

// What a screen reader finds below `object`: one "role name / name" line a node, for a failure.
// A node that is not showing is marked and its children left out (a screen reader reads none).
inline QCoro::Task<QString> describeTree(AtspiTestClient& client, AccessibleRef object, int depth = 0)
{
    const std::optional<QString> role = co_await client.roleName(object);
    const std::optional<QString> name = co_await client.name(object);
    const std::optional<QList<uint>> states = co_await client.state(object);
    constexpr uint showingStateBit = 25;
    const bool showing = states && !states->isEmpty() && (states->first() & (1u << showingStateBit));
    QString lines = QString(depth * 2, QLatin1Char(' ')) + role.value_or(QStringLiteral("?")) + QStringLiteral(" / ")
        + name.value_or(QString()) + (showing ? QString() : QStringLiteral(" (not showing)")) + QLatin1Char('\n');
    if (depth < 14 && (showing || depth == 0)) {
        const auto below = co_await client.children(object);
        for (const AccessibleRef& child : below.value_or(QList<AccessibleRef>{}))
            lines += co_await describeTree(client, child, depth + 1);
    }
    co_return lines;
}

// Progress as it stands when `checkpoint` was reached with `completed` passed and `useCases`
// chosen, on the graph this build ships: what a user who closed Vorela there comes back to.
inline void storeOnboardingProgress(const QString& checkpoint, std::initializer_list<const char*> completed,
                                    const QStringList& useCases)
{
    fdn::UserDefaults& programSettings = *fdn::UserDefaults::suite(fdn::Bundle::identifier());
    OnboardingFlow::UserDefaultsOnboardingProgressPersistence persistence(programSettings);
    persistence.clear();
    persistence.saveLockedFlowGraph(
        OnboardingFlow::readFlowGraphResource(OnboardingFlow::onboardingFlowGraphName, OnboardingFlow::moduleBundle()));
    OnboardingFlow::UserPersonalizationModel answers;
    answers.lastCheckpointNodeID = checkpoint;
    for (const QString& useCase : useCases)
        answers.selectedUseCases.insert(useCase);
    persistence.savePersonalization(answers);
    OnboardingFlow::FlowSessionState state;
    for (const char* node : completed)
        state.markCompleted(QString::fromLatin1(node));
    persistence.saveSessionState(state);
    ASSERT_TRUE(programSettings.synchronize());
}

class OnboardingWalk : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(qEnvironmentVariableIsSet("VORELA_DESKTOP_RUN")) << "needs scripts/headless-desktop";
        const std::optional<QString> address = fdn::testing::runTask(AtspiTestClient::busAddress(5s));
        ASSERT_TRUE(address) << "no accessibility bus";
        client = std::make_unique<AtspiTestClient>(*address, 3s);
        ASSERT_TRUE(client->isConnected());
        // A new user's desktop: an earlier test on this desktop may have left the switch on, and
        // the walks press Allow Access.
        ASSERT_TRUE(setAccessibilityEnabled(false));
        // A walk the test runner killed leaves what its restart started, which would take every
        // later start of this desktop as a second launch.
        endStrayInstances();
        ASSERT_NO_FATAL_FAILURE(forgetThisMachine());
    }

    // Every process of this executable still running on this desktop, ended (killed after 10 s).
    static void endStrayInstances()
    {
        const QString executable = QFileInfo(QStringLiteral(VORELA_EXECUTABLE)).canonicalFilePath();
        const auto running = [&executable] {
            QList<pid_t> found;
            for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
                bool number = false;
                const pid_t pid = static_cast<pid_t>(entry.toInt(&number));
                if (number && QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).canonicalFilePath() == executable
                    && fdn::testing::inThisDesktopRun(pid))
                    found.append(pid);
            }
            return found;
        };
        for (const pid_t pid : running())
            ::kill(pid, SIGTERM);
        QElapsedTimer waited;
        waited.start();
        while (!running().isEmpty() && waited.elapsed() < 10000)
            QThread::msleep(100);
        for (const pid_t pid : running())
            ::kill(pid, SIGKILL);
    }

    // Each walk starts as on a new machine: the sign-in is real and a finished walk counts, so no
    // kept session, no finished onboarding and no user's settings stay from the last.
    static void forgetThisMachine()
    {
        QProcess::execute(QStringLiteral("secret-tool"),
                          {QStringLiteral("clear"), QStringLiteral("service"),
                           fdn::Bundle::identifier() + QStringLiteral(".Secret")});
        ASSERT_TRUE(
            QDir(fdn::paths::configDirectory() + QLatin1Char('/') + fdn::Bundle::identifier()).removeRecursively());
        // The program's settings file, through the suite this process's identity kit writes too.
        fdn::UserDefaults& standard = *fdn::UserDefaults::suite(fdn::Bundle::identifier());
        for (const char* key : {"didFinishWithOnboarding", "lastOnboardedUserIdentifier"})
            standard.remove(QString::fromLatin1(key));
        OnboardingFlow::UserDefaultsOnboardingProgressPersistence(standard).clear();
        // The log lines the walks wait for are this walk's only.
        ASSERT_TRUE(QDir(LoggingSupport::makeLogsDirectoryURL()).removeRecursively());
        ASSERT_TRUE(standard.synchronize());
    }

    void TearDown() override
    {
        if (vorela.state() != QProcess::NotRunning) {
            signalProgram(vorela.processId(), SIGTERM);
            vorela.waitForFinished(20000);
        }
        endStrayInstances();
        // The desktop as the other tests expect it.
        setAccessibilityEnabled(false);
    }

    // A start on this home with Qt's accessibility on, in `environment` (the test's own by default).
    void launchWith(QProcessEnvironment environment = QProcessEnvironment::systemEnvironment())
    {
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        vorela.setProcessEnvironment(environment);
        vorela.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Another build of the executable may be tried in its place.
        vorela.start(qEnvironmentVariable("VORELA_E2E_EXECUTABLE", QStringLiteral(VORELA_EXECUTABLE)), {});
        ASSERT_TRUE(vorela.waitForStarted(5000));
        const std::optional<AccessibleRef> found = fdn::testing::runTask(
            client->waitForApplication(vorela.processId(), 30s), {40s});
        ASSERT_TRUE(found) << "the application never reached the accessibility bus";
        application = *found;
    }

    // SIGKILL: none of the program's own ending runs.
    void killVorela()
    {
        ASSERT_TRUE(signalProgram(vorela.processId(), SIGKILL)) << "vorela had ended";
        ASSERT_TRUE(vorela.waitForFinished(10000));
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

    // Clicks the middle of the field with the X pointer and types `text` into it, as a person does.
    void typeInto(uint role, const QString& name, const QString& text)
    {
        const std::optional<AccessibleRef> control = find(role, name);
        ASSERT_TRUE(control) << "no field named " << name.toStdString();
        const std::optional<QRect> frame = fdn::testing::runTask(client->extents(*control));
        ASSERT_TRUE(frame && !frame->isEmpty()) << name.toStdString() << " has no frame on the screen";
        for (const QStringList& arguments :
             {QStringList{QStringLiteral("mousemove"), QString::number(frame->center().x()),
                          QString::number(frame->center().y()), QStringLiteral("click"), QStringLiteral("1")},
              QStringList{QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text}}) {
            QProcess xdotool;
            xdotool.start(QStringLiteral("xdotool"), arguments);
            ASSERT_TRUE(xdotool.waitForFinished(15000) && xdotool.exitCode() == 0) << "xdotool failed";
        }
    }

    // The survey, one chip a question.
    void answerTheSurvey()
    {
        ASSERT_TRUE(find(headingRole, QStringLiteral("Just a few questions to get started")));
        for (const char* answer : {"Podcast", "Writer", "Taking Notes"}) {
            ASSERT_NO_FATAL_FAILURE(press(pushButtonRole, QString::fromLatin1(answer)));
            ASSERT_NO_FATAL_FAILURE(press(pushButtonRole, QStringLiteral("Next")));
        }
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

} // namespace vorela::e2e
