#include "Settings/user_preferences_interactor.h"

#include "fake_settings_storage.h"

#include "Foundation/testing/run.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace vorela;
using fdn::testing::runTask;
using fdn::testing::runUntilIdle;
using vorela::settings_testing::FakeSettingsStorage;

namespace {

// One signed-in user's storage and accessor, and whether that user is still signed in.
struct UserBinding
{
    std::shared_ptr<FakeSettingsStorage> storage = std::make_shared<FakeSettingsStorage>();
    std::shared_ptr<LocalSettingsAccessor> accessor = std::make_shared<LocalSettingsAccessor>(storage);
    std::shared_ptr<bool> signedIn = std::make_shared<bool>(true);

    UserPreferencesInteractor::CurrencyPredicate predicate() const
    {
        return [signedIn = signedIn]() -> QCoro::Task<bool> { co_return *signedIn; };
    }
};

class UserPreferencesInteractorTest : public ::testing::Test
{
protected:
    UserPreferencesInteractor interactor;

    void activate(const UserBinding& user) { interactor.activate(user.accessor, user.predicate()); }
};

TEST_F(UserPreferencesInteractorTest, AwaitBeforeAnyActivationReturnsAtOnce)
{
    runTask(interactor.awaitActivation(), {.autoAdvance = false});
    EXPECT_FALSE(interactor.isCurrentActivationSuccessful());
}

TEST_F(UserPreferencesInteractorTest, FirstTimeUserGetsDefaultsAndLaterChangesAreSaved)
{
    UserBinding user;
    activate(user);
    runTask(interactor.awaitActivation());
    EXPECT_TRUE(interactor.isCurrentActivationSuccessful());
    EXPECT_FALSE(interactor.dictation()->autoCopy->value());

    runTask(interactor.dictation()->autoCopy->set(true));
    runUntilIdle();
    EXPECT_EQ(*user.storage->row, QByteArray(R"({"dictation.autoCopy":true})"));
}

TEST_F(UserPreferencesInteractorTest, StoredValuesAreAppliedAndUndecodableOnesFallBack)
{
    UserBinding user;
    user.storage->row = R"({"playback.voiceId":"anna","dictation.soundEffects":"loud"})";
    interactor.dictation()->soundEffects->set(false);
    activate(user);
    runTask(interactor.awaitActivation());
    EXPECT_TRUE(interactor.isCurrentActivationSuccessful());
    EXPECT_EQ(interactor.playback()->voiceId->value(), QStringLiteral("anna"));
    EXPECT_TRUE(interactor.dictation()->soundEffects->value());
    runUntilIdle();
    // The unreadable entry stays until the user changes the setting.
    EXPECT_EQ(user.storage->saves, 0);
    runTask(interactor.dictation()->autoCopy->set(true));
    runUntilIdle();
    EXPECT_EQ(user.storage->stored().at(QStringLiteral("dictation.soundEffects")), JSONValue("loud"));
    runTask(interactor.dictation()->soundEffects->set(false));
    runUntilIdle();
    EXPECT_EQ(user.storage->stored().at(QStringLiteral("dictation.soundEffects")), JSONValue(false));
    EXPECT_EQ(user.storage->stored().at(QStringLiteral("playback.voiceId")), JSONValue("anna"));
}

TEST_F(UserPreferencesInteractorTest, UnreadableSnapshotGivesDefaultsAndFails)
{
    UserBinding user;
    user.storage->row = "not json";
    activate(user);
    runTask(interactor.awaitActivation());
    EXPECT_FALSE(interactor.isCurrentActivationSuccessful());
    EXPECT_EQ(interactor.playback()->voiceId->value(), QStringLiteral("mervane"));
}

TEST_F(UserPreferencesInteractorTest, NewActivationSupersedesTheRunningOne)
{
    UserBinding first;
    first.storage->row = R"({"playback.voiceId":"first"})";
    UserBinding second;
    second.storage->row = R"({"playback.voiceId":"second"})";

    activate(first);
    bool firstWaiterDone = false;
    // Named: the closure must outlive the coroutine it starts.
    auto waiterBody = [&]() -> QCoro::Task<void> {
        co_await interactor.awaitActivation();
        firstWaiterDone = true;
    };
    auto waiter = waiterBody();
    activate(second);
    runTask(interactor.awaitActivation());
    EXPECT_TRUE(firstWaiterDone);
    EXPECT_TRUE(interactor.isCurrentActivationSuccessful());
    EXPECT_EQ(interactor.playback()->voiceId->value(), QStringLiteral("second"));

    runTask(interactor.playback()->voiceId->set(QStringLiteral("third")));
    runUntilIdle();
    EXPECT_EQ(first.storage->saves, 0);
    EXPECT_EQ(second.storage->stored().at(QStringLiteral("playback.voiceId")), JSONValue("third"));
}

TEST_F(UserPreferencesInteractorTest, SignOutDuringActivationEndsItAsFailed)
{
    UserBinding user;
    activate(user);
    *user.signedIn = false;
    runTask(interactor.awaitActivation());
    EXPECT_FALSE(interactor.isCurrentActivationSuccessful());
}

TEST_F(UserPreferencesInteractorTest, SavesAfterTheUserChangedAreDropped)
{
    UserBinding user;
    activate(user);
    runTask(interactor.awaitActivation());
    *user.signedIn = false;
    runTask(interactor.general()->shareFailedSessionLogs->set(false));
    runUntilIdle();
    EXPECT_EQ(user.storage->saves, 0);
}

TEST_F(UserPreferencesInteractorTest, CancelledWaiterReturnsAtOnce)
{
    UserBinding user;
    user.storage->holdSaves.emplace(); // irrelevant to loading; activation still runs
    activate(user);
    std::stop_source stop;
    bool returned = false;
    // Named: the closure must outlive the coroutine it starts.
    auto waiterBody = [&]() -> QCoro::Task<void> {
        co_await interactor.awaitActivation(stop.get_token());
        returned = true;
    };
    auto waiter = waiterBody();
    stop.request_stop();
    runUntilIdle();
    EXPECT_TRUE(returned);
}

TEST(SettingsObserverTest, CancelAllCancelsAndEmpties)
{
    SettingsObserver observer;
    observer.cancelAll();
    EXPECT_TRUE(observer.tasks.empty());

    auto setting = Setting<bool>::create(QStringLiteral("dictation.autoCopy"), false);
    int calls = 0;
    observer.tasks.push_back(setting->observe([&](const bool&) { ++calls; }));
    runUntilIdle();
    const fdn::AnyTask task = observer.tasks.front();
    observer.cancelAll();
    runUntilIdle();
    EXPECT_TRUE(observer.tasks.empty());
    EXPECT_TRUE(task.isFinished());
    runTask(setting->set(true));
    runUntilIdle();
    EXPECT_EQ(calls, 1);
}

// The stored form of `setting` as an older version wrote it: the combination without its specs.
QByteArray oldStoredForm(const QString& key, const ShortcutSetting& setting)
{
    QJsonObject value = setting.toJson();
    QJsonObject combo = value.value(QStringLiteral("keyCombo")).toObject();
    for (const char* name : {"modifierSpecs", "doubledSpec", "orderedModifierRawValues"})
        combo.remove(QLatin1String(name));
    value.insert(QStringLiteral("keyCombo"), combo);
    return QJsonDocument(QJsonObject{{key, value}}).toJson(QJsonDocument::Compact);
}

struct StoredShortcutCase
{
    const char* what;
    const char* row; // null: the hands-free default in its old form
    int notices;
};

// Each shortcut read in its old stored form is told of once on the interactor's centre, with both
// forms named, also when it equals the current value; sided, side-less and unreadable ones are not.
TEST(UserPreferencesInteractorNotices, ShortcutsReadInTheirOldFormAreToldOfOnTheGivenCentre)
{
    const StoredShortcutCase cases[] = {
        {"two old forms",
         R"({"dictation.handsFreeShortcut":{"activationType":"tap",
               "keyCombo":{"keyCode":40,"modifiers":256,"doubledModifiers":false}},
             "playback.playShortcut":{"activationType":"tap",
               "keyCombo":{"keyCode":0,"modifiers":2048,"doubledModifiers":true}}})",
         2},
        {"old form of the default", nullptr, 1},
        {"sided form",
         R"({"dictation.handsFreeShortcut":{"activationType":"tap","keyCombo":{"keyCode":40,"modifiers":256,
               "doubledModifiers":false,"modifierSpecs":[{"modifier":"command","side":"left"}]}}})",
         0},
        {"old form without modifiers",
         R"({"dictation.handsFreeShortcut":{"activationType":"tap",
               "keyCombo":{"keyCode":40,"modifiers":0,"doubledModifiers":false}}})",
         0},
        {"unreadable setting",
         R"({"dictation.handsFreeShortcut":{"keyCombo":{"keyCode":40,"modifiers":256,"doubledModifiers":false}}})", 0},
    };
    for (const StoredShortcutCase& c : cases) {
        SCOPED_TRACE(c.what);
        auto center = std::make_shared<fdn::NotificationCenter>();
        std::vector<QVariantMap> notices;
        const fdn::NotificationToken token = center->addObserver(
            ShortcutsKit::KeyCombo::migrationEncountered(), nullptr,
            [&](const fdn::Notification& n) { notices.push_back(n.userInfo); });
        UserPreferencesInteractor interactor(fdn::mainExecutor(), center);
        const SettingPtr<ShortcutSetting>& handsFree = interactor.dictation()->handsFreeShortcut;
        UserBinding user;
        user.storage->row = c.row ? QByteArray(c.row) : oldStoredForm(handsFree->key(), handsFree->defaultValue());
        interactor.activate(user.accessor, user.predicate());
        runTask(interactor.awaitActivation());
        ASSERT_EQ(static_cast<int>(notices.size()), c.notices);
        for (const QVariantMap& info : notices) {
            EXPECT_EQ(info.value(QStringLiteral("from")).toString(), QStringLiteral("v0"));
            EXPECT_EQ(info.value(QStringLiteral("to")).toString(), QStringLiteral("v1"));
        }
        if (c.row == nullptr) {
            EXPECT_EQ(handsFree->value(), handsFree->defaultValue());
        }
    }
}

} // namespace
