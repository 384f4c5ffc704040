// A settings file of random bytes is moved aside and the suite starts empty; what can be
// recovered is kept (a person whose sign-in came back and whose own settings say they finished
// onboarding is not sent through it again), and the user is told what was reset and where the old
// file is.

#include "Settings/one_time_actions.h"
#include "Settings/settings_reset_recovery.h"
#include "Settings/stored_data_notices.h"
#include "Settings/user_defaults_store.h"

#include "Foundation/notification_center.h"
#include "Foundation/testing/own_defaults.h"
#include "Foundation/user_defaults.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QUuid>

#include <gtest/gtest.h>

using namespace vorela;

namespace {

class SettingsResetRecoveryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fdn::UserDefaults::resetForTesting();
        // The last run's store: onboarding finished, then its file ruined.
        const std::shared_ptr<fdn::UserDefaults> before = fdn::testing::ownDefaults();
        fdn::NotificationCenter center;
        OneTimeActions::markDone(OneTimeAction::didFinishWithOnboarding, *before, center);
        ASSERT_TRUE(before->synchronize());
        garbage.resize(4096);
        for (char& byte : garbage)
            byte = char(QRandomGenerator::global()->bounded(256));
        // Never a JSON object: its first byte opens none.
        garbage[0] = '\x07';
        QFile file(before->filePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(garbage), garbage.size());
        file.close();
        suite = before->suiteName();
        standard = std::make_shared<fdn::UserDefaults>(suite);
    }

    void TearDown() override { fdn::UserDefaults::resetForTesting(); }

    QByteArray garbage;
    QString suite;
    // This run's store, over the ruined file.
    std::shared_ptr<fdn::UserDefaults> standard;
};

TEST_F(SettingsResetRecoveryTest, TheFileIsKeptAsideAndTheUserIsToldWhere)
{
    const QList<fdn::UserDefaults::SetAsideFile> files = fdn::UserDefaults::setAsideFiles();
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(files.first().suiteName, suite);
    QFile kept(files.first().keptAt);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), garbage);
    EXPECT_TRUE(standardSettingsWereReset(*standard));
    EXPECT_FALSE(standardSettingsWereReset(*fdn::testing::ownDefaults()));

    QList<StoredDataNotice> presented;
    StoredDataNotices notices(std::make_shared<fdn::NotificationCenter>());
    notices.setPresenter([&presented](const StoredDataNotice& notice) { presented.append(notice); });
    announceSettingsReset(notices);
    ASSERT_EQ(presented.size(), 1);
    EXPECT_EQ(presented.first().summary, QStringLiteral("Vorela reset your settings"));
    EXPECT_TRUE(presented.first().line.contains(files.first().keptAt)) << presented.first().line.toStdString();
    ASSERT_EQ(notices.all().size(), 1);
    EXPECT_EQ(notices.all().first().line, presented.first().line);
}

// Only a user back from the keyring whose own settings say their onboarding ended skips it; the
// flag is then stored again, for the next start with a sound file.
TEST_F(SettingsResetRecoveryTest, AKeptSignInKeepsTheOnboardingDoneWhenTheUsersOwnSettingsSaySo)
{
    const QString finished = QStringLiteral("finished-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString halfway = QStringLiteral("halfway-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const std::shared_ptr<fdn::UserDefaults> own = fdn::UserDefaults::suite(*UserDefaultsStore::suiteName(finished));
    own->set(QStringLiteral("onboarding.fullFlowCompleted"), true);
    const struct
    {
        const char* who;
        std::optional<QString> signedIn;
        bool done;
    } cases[] = {{"nobody signed in", std::nullopt, false},
                 {"a user who never finished onboarding", halfway, false},
                 {"a user who finished onboarding", finished, true}};
    for (const auto& start : cases) {
        SCOPED_TRACE(start.who);
        fdn::NotificationCenter center;
        int posts = 0;
        const fdn::NotificationToken token = center.addObserver(
            OneTimeActions::changedNotification(OneTimeAction::didFinishWithOnboarding), nullptr,
            [&posts](const fdn::Notification&) { ++posts; });
        ASSERT_FALSE(OneTimeActions::isDone(OneTimeAction::didFinishWithOnboarding, *standard));
        EXPECT_EQ(didFinishOnboardingOrRecovered(start.signedIn, *standard, center), start.done);
        EXPECT_EQ(posts, start.done ? 1 : 0);
        EXPECT_EQ(OneTimeActions::isDone(OneTimeAction::didFinishWithOnboarding, fdn::UserDefaults(suite)), start.done);
    }
    own->remove(QStringLiteral("onboarding.fullFlowCompleted"));
}

TEST(SettingsResetRecoveryWithoutResetTest, ASoundFileSendsANewcomerThroughOnboarding)
{
    fdn::UserDefaults::resetForTesting();
    const std::shared_ptr<fdn::UserDefaults> standard = fdn::testing::ownDefaults();
    EXPECT_FALSE(standardSettingsWereReset(*standard));
    fdn::NotificationCenter center;
    EXPECT_FALSE(didFinishOnboardingOrRecovered(QStringLiteral("signed-in"), *standard, center));
}

} // namespace
