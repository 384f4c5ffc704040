#include "Startup/one_time_settings_migration.h"

#include "Settings/legacy_app_migration.h"
#include "Settings/user_preferences_interactor.h"

#include "Foundation/fake_clock.h"
#include "Foundation/testing/log_capture.h"
#include "Foundation/testing/own_defaults.h"
#include "Foundation/testing/run.h"
#include "Foundation/user_defaults.h"

#include <gtest/gtest.h>

using namespace vorela;
using namespace std::chrono_literals;

namespace {

class OneTimeSettingsMigrationTest : public ::testing::Test
{
protected:
    QStringList messages() const
    {
        QStringList texts;
        for (const QString& line : log->lines())
            texts << line.section(QLatin1Char(' '), 1);
        return texts;
    }

    std::shared_ptr<fdn::UserDefaults> defaults = fdn::testing::ownDefaults();
    fdn::FakeClock clock;
    std::shared_ptr<fdn::testing::CapturedLogLines> log = std::make_shared<fdn::testing::CapturedLogLines>();
    fdn::Logger logger{QStringLiteral("com.vorela.ai-assistant.AppDelegate"),
                       std::make_shared<fdn::testing::CapturingLogHandler>(log)};
};

} // namespace

TEST_F(OneTimeSettingsMigrationTest, WaitsForTheDatabaseThenMigratesOnceAndVerifiesASecondLater)
{
    auto interactor = std::make_shared<UserPreferencesInteractor>();
    auto body = [interactor, this]() { return runOneTimeSettingsMigration(interactor, defaults, logger, clock); };
    auto task = fdn::spawn(fdn::mainExecutor(), std::move(body));
    fdn::testing::runUntilIdle(clock);

    EXPECT_EQ(messages(),
              (QStringList{"[Migration] Waiting for preferences activation...",
                           "[Migration] First activation done - waiting for user DB to open..."}));
    EXPECT_FALSE(defaults->boolValue(LegacyAppMigration::completedKey));

    clock.advance(3s);
    fdn::testing::runUntilIdle(clock);
    // A fresh installation has nothing to move: the migration is marked done.
    EXPECT_TRUE(defaults->boolValue(LegacyAppMigration::completedKey));
    QStringList lines = messages();
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[2], QStringLiteral("[Migration] Second activation done - DB should be ready"));
    EXPECT_TRUE(lines[3].startsWith(QStringLiteral("[Migration] BEFORE: playShortcut keyCode=")))
        << lines[3].toStdString();
    EXPECT_TRUE(lines[4].startsWith(QStringLiteral("[Migration] AFTER: playShortcut keyCode=")))
        << lines[4].toStdString();
    EXPECT_FALSE(task.isFinished());

    clock.advance(1s);
    fdn::testing::runUntilIdle(clock);
    lines = messages();
    ASSERT_EQ(lines.size(), 6);
    EXPECT_TRUE(lines[5].startsWith(QStringLiteral("[Migration] VERIFY (1s later): playShortcut keyCode=")))
        << lines[5].toStdString();
    EXPECT_TRUE(task.isFinished());
}
