// The running application's name: which process names it, the order of the names tried, and
// the timing line with its two measured steps.
#include "Dictation/Insertion/running_app_resolver.h"

#include "Foundation/testing/log_capture.h"
#include "Foundation/testing/run.h"

#include <QHash>

#include <gtest/gtest.h>

namespace vorela {
namespace {

using namespace std::chrono_literals;
using Platform::RunningApplicationEntry;

// Answers what the test set and moves the fake clock on by each step's cost.
class ScriptedApplications final : public Platform::RunningApplicationsReader
{
public:
    explicit ScriptedApplications(fdn::FakeClock& clock) : m_clock(clock) {}

    std::vector<RunningApplicationEntry> runningApplications(const QString& applicationId) override
    {
        m_clock.advance(queryCost);
        std::vector<RunningApplicationEntry> found;
        for (const RunningApplicationEntry& entry : running) {
            if (entry.applicationId == applicationId)
                found.push_back(entry);
        }
        return found;
    }

    std::optional<QString> desktopEntryName(const QString& applicationId) override
    {
        m_clock.advance(nameCost);
        named.append(applicationId);
        const auto found = desktopNames.constFind(applicationId);
        if (found == desktopNames.cend())
            return std::nullopt;
        return *found;
    }

    std::vector<RunningApplicationEntry> running;
    QHash<QString, QString> desktopNames;
    QStringList named;
    fdn::Duration queryCost{};
    fdn::Duration nameCost{};

private:
    fdn::FakeClock& m_clock;
};

class RunningAppResolverTest : public fdn::testing::FakeClockTest
{
protected:
    RunningAppResolver resolver(fdn::LogLevel level = fdn::LogLevel::info)
    {
        fdn::Logger logger(QStringLiteral("com.vorela.ai-assistant.RunningAppResolver"),
                           std::make_shared<fdn::testing::CapturingLogHandler>(captured));
        logger.setLogLevel(level);
        const auto accessibility = [this](qint32 pid) -> std::optional<QString> {
            askedProcesses.push_back(pid);
            const auto found = accessibilityNames.constFind(pid);
            if (found == accessibilityNames.cend())
                return std::nullopt;
            return *found;
        };
        return RunningAppResolver(applications, accessibility, logger, clock);
    }

    QStringList lines() const { return captured->lines(); }

    std::shared_ptr<ScriptedApplications> applications = std::make_shared<ScriptedApplications>(clock);
    QHash<qint32, QString> accessibilityNames;
    std::vector<qint32> askedProcesses;
    std::shared_ptr<fdn::testing::CapturedLogLines> captured = std::make_shared<fdn::testing::CapturedLogLines>();
};

const QString editor = QStringLiteral("org.gnome.TextEditor");

TEST_F(RunningAppResolverTest, NoRunningApplicationGivesNoNameAndSaysSo)
{
    applications->queryCost = 7500us;
    EXPECT_EQ(resolver().localizedName(editor, QStringLiteral("resultProcessor.finalize")), std::nullopt);
    EXPECT_TRUE(applications->named.isEmpty());
    ASSERT_EQ(lines().size(), 1);
    EXPECT_TRUE(lines().front().endsWith(
        QStringLiteral("localizedName timing (MAC-3527): queryMs=7 nameMs=0 totalMs=7 "
                       "context=resultProcessor.finalize bundleId=org.gnome.TextEditor matches=0 resolved=false")))
        << lines().front().toStdString();
}

TEST_F(RunningAppResolverTest, TheFirstOfTwoInstancesNamesTheApplication)
{
    applications->running = {{41, editor, QStringLiteral("Gnome-text-editor")}, {42, editor, QStringLiteral("Other")}};
    applications->desktopNames.insert(editor, QStringLiteral("Texteditor"));
    applications->queryCost = 2ms;
    applications->nameCost = 999us;
    EXPECT_EQ(resolver().localizedName(editor, QStringLiteral("coordinator.logInsertion")),
              QStringLiteral("Texteditor"));
    EXPECT_EQ(applications->named, QStringList{editor});
    EXPECT_TRUE(askedProcesses.empty());
    ASSERT_EQ(lines().size(), 1);
    EXPECT_TRUE(lines().front().contains(
        QStringLiteral("queryMs=2 nameMs=0 totalMs=2 context=coordinator.logInsertion bundleId=org.gnome.TextEditor "
                       "matches=2 resolved=true")))
        << lines().front().toStdString();
}

TEST_F(RunningAppResolverTest, WithoutADesktopEntryTheAccessibilityNameThenTheWindowClass)
{
    struct Case
    {
        const char* name;
        std::optional<QString> accessibilityName;
        QString windowClass;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {"accessibility name", QStringLiteral("Text Editor"), QStringLiteral("Gnome-text-editor"),
         QStringLiteral("Text Editor")},
        {"blank accessibility name", QStringLiteral("  "), QStringLiteral("Gnome-text-editor"),
         QStringLiteral("Gnome-text-editor")},
        {"window class", std::nullopt, QStringLiteral("Gnome-text-editor"), QStringLiteral("Gnome-text-editor")},
        {"nothing", std::nullopt, QString(), std::nullopt},
    };
    for (const Case& c : cases) {
        accessibilityNames.clear();
        askedProcesses.clear();
        if (c.accessibilityName)
            accessibilityNames.insert(41, *c.accessibilityName);
        applications->running = {{41, editor, c.windowClass}};
        EXPECT_EQ(resolver().localizedName(editor, QStringLiteral("x")), c.expected) << c.name;
        EXPECT_EQ(askedProcesses, std::vector<qint32>{41}) << c.name;
        EXPECT_TRUE(lines().back().endsWith(c.expected ? QStringLiteral("matches=1 resolved=true")
                                                       : QStringLiteral("matches=1 resolved=false")))
            << c.name;
    }
}

TEST_F(RunningAppResolverTest, AQuietLoggerStillAnswersAndAnEmptyContextStaysEmpty)
{
    applications->running = {{41, editor, QStringLiteral("Gnome-text-editor")}};
    EXPECT_EQ(resolver(fdn::LogLevel::notice).localizedName(editor, QStringLiteral("x")),
              QStringLiteral("Gnome-text-editor"));
    EXPECT_TRUE(lines().isEmpty());

    resolver().localizedName(editor, QString());
    ASSERT_EQ(lines().size(), 1);
    EXPECT_TRUE(lines().front().contains(QStringLiteral(" context= bundleId=org.gnome.TextEditor ")))
        << lines().front().toStdString();
}

} // namespace
} // namespace vorela
