#include "Settings/user_preferences_interactor.h"

#include "fake_settings_storage.h"

#include "Foundation/testing/run.h"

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

} // namespace
