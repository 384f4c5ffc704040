// The per-user settings: swaps that follow the signed-in user, waits for a user's settings and
// the dictation-language writes that must not race a change of user.

#include "account_session_test_support.h"

#include "Settings/dictation_user_settings.h"

namespace vorela::account_testing {
namespace {

using Codes = std::vector<QString>;

const QString kAda = QStringLiteral("uid-ada");
const QString kBob = QStringLiteral("uid-bob");

class UserSettingsTest : public AccountSessionTest
{
protected:
    Codes languages() const { return bridge->preferencesInteractor()->dictation()->selectedLanguageCodes->value(); }
    void signIn(const QString& uid)
    {
        interactor->signIn(makeUser(uid));
        waitUntil([&] { return bridge->hasActivatedSettingsAccessor() && bridge->currentSettingsUserId() == uid; });
    }
    void signOut()
    {
        interactor->signIn(nullptr);
        waitUntil([&] { return bridge->hasActivatedSettingsAccessor() && !bridge->currentSettingsUserId(); });
    }
    // Until released, that user's snapshot reads (or writes) wait.
    fdn::OneShot<bool> holdLoads(const QString& uid)
    {
        return rows->holdLoadsFor.emplace(uid, fdn::OneShot<bool>()).first->second;
    }
    fdn::OneShot<bool> holdSaves(const QString& uid)
    {
        return rows->holdSavesFor.emplace(uid, fdn::OneShot<bool>()).first->second;
    }
};

TEST_F(UserSettingsTest, LaunchWithNobodySignedInBindsTheAnonymousSettings)
{
    makeBridge();
    EXPECT_EQ(rows->owners, Codes{QStringLiteral("anonymous")});
    EXPECT_TRUE(bridge->hasActivatedSettingsAccessor());
    EXPECT_EQ(bridge->currentSettingsUserId(), std::nullopt);
    EXPECT_EQ(bridge->userDefaults().suiteName(), QStringLiteral("com.vorela.ai-assistant.user.anonymous"));
    EXPECT_EQ(logMessages(), QStringList{QStringLiteral("Created settings accessor for user anonymous")});
    EXPECT_TRUE(run(bridge->waitForUserSettings(std::nullopt)));
}

TEST_F(UserSettingsTest, EachUserKeepsTheirOwnLanguagesInTheirOwnDatabase)
{
    makeBridge(false);
    signIn(kAda);
    EXPECT_EQ(bridge->userDefaults().suiteName(), QStringLiteral("com.vorela.ai-assistant.user.uid-ada"));
    EXPECT_TRUE(run(bridge->waitForUserSettings(kAda)));
    EXPECT_TRUE(run(bridge->mutateUserPreferences({QStringLiteral("en"), QStringLiteral("de")}, kAda)));
    EXPECT_EQ(languages(), (Codes{QStringLiteral("en"), QStringLiteral("de")}));

    signOut();
    EXPECT_EQ(bridge->userDefaults().suiteName(), QStringLiteral("com.vorela.ai-assistant.user.anonymous"));
    EXPECT_TRUE(run(bridge->waitForUserSettings(std::nullopt)));
    EXPECT_EQ(languages(), Codes{});

    signIn(kBob);
    EXPECT_TRUE(run(bridge->mutateUserPreferences({QStringLiteral("fr")}, kBob)));
    signIn(kAda);
    EXPECT_TRUE(run(bridge->waitForUserSettings(kAda)));
    EXPECT_EQ(languages(), (Codes{QStringLiteral("en"), QStringLiteral("de")}));
    signIn(kBob);
    EXPECT_TRUE(run(bridge->waitForUserSettings(kBob)));
    EXPECT_EQ(languages(), Codes{QStringLiteral("fr")});

    EXPECT_EQ(logMessages(),
              (QStringList{QStringLiteral("Created settings accessor for user anonymous"),
                           QStringLiteral("Created settings accessor for user uid-ada"),
                           QStringLiteral("Created settings accessor for user anonymous"),
                           QStringLiteral("Created settings accessor for user uid-bob"),
                           QStringLiteral("Created settings accessor for user uid-ada"),
                           QStringLiteral("Created settings accessor for user uid-bob")}));
}

TEST_F(UserSettingsTest, TheSameUserAgainChangesNothing)
{
    auto source = std::make_shared<ScriptedTokenSource>();
    source->token = idToken(kNow + 3600);
    interactor->signIn(makeUser(kAda, source));
    makeBridge();
    run(bridge->fetchIdToken());
    const qint64 generation = bridge->settingsGeneration();

    interactor->signIn(makeUser(kAda, source));
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(bridge->settingsGeneration(), generation);
    EXPECT_EQ(bridge->authSuccessGate().emittedKeyCount(), 1u);
    EXPECT_EQ(rows->owners, Codes{kAda});
}

TEST_F(UserSettingsTest, AUserWhoLeftDuringTheirSwapIsNeverBound)
{
    makeBridge();
    const fdn::OneShot<bool> adaLoads = holdLoads(kAda);
    interactor->signIn(makeUser(kAda));
    waitUntil([&] { return rows->loads[kAda] == 1; });
    bool ready = false;
    auto wait = [&]() -> QCoro::Task<void> {
        co_await bridge->awaitUserDefaultsReady();
        ready = true;
    };
    auto waiting = wait();
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(bridge->userDefaultsReadyWaiterCount(), 1u);

    interactor->signIn(makeUser(kBob));
    adaLoads.resolve(true);
    waitUntil([&] { return ready; });
    EXPECT_EQ(bridge->currentSettingsUserId(), kBob);
    EXPECT_EQ(rows->owners, (Codes{QStringLiteral("anonymous"), kAda, kBob}));
    EXPECT_EQ(logMessages(),
              (QStringList{QStringLiteral("Created settings accessor for user anonymous"),
                           QStringLiteral("Created settings accessor for user uid-bob")}));
}

TEST_F(UserSettingsTest, WaitingForAnotherUsersSettingsAnswersFalseAtOnce)
{
    makeBridge();
    const fdn::OneShot<bool> adaLoads = holdLoads(kAda);
    interactor->signIn(makeUser(kAda));
    waitUntil([&] { return rows->loads[kAda] == 1; });
    // Ada's swap is still open, but these do not wait for it.
    EXPECT_FALSE(run(bridge->waitForUserSettings(std::nullopt)));
    EXPECT_FALSE(run(bridge->waitForUserSettings(kBob)));
    EXPECT_FALSE(run(bridge->mutateUserPreferences({QStringLiteral("en")}, kBob)));
    EXPECT_EQ(bridge->preferenceMutationCount(), 0);
    adaLoads.resolve(true);
    EXPECT_TRUE(run(bridge->waitForUserSettings(kAda)));
}

TEST_F(UserSettingsTest, UnreadableSettingsAreBoundButNotReady)
{
    makeBridge();
    rows->failLoadsFor.insert(kAda);
    interactor->signIn(makeUser(kAda));
    run(bridge->awaitUserDefaultsReady());
    EXPECT_EQ(bridge->currentSettingsUserId(), kAda);
    EXPECT_FALSE(run(bridge->waitForUserSettings(kAda)));
    EXPECT_FALSE(run(bridge->mutateUserPreferences({QStringLiteral("en")}, kAda)));
    EXPECT_EQ(rows->saves[kAda], 0);
}

// Settings that could not be read at the sign-in (a database that would not open on a full disk)
// are read again by the next wait, and are this user's once they can be, without a new sign-in.
TEST_F(UserSettingsTest, UnreadableSettingsAreReadAgainByTheNextWaitOnceTheyCanBe)
{
    makeBridge();
    rows->failLoadsFor.insert(kAda);
    interactor->signIn(makeUser(kAda));
    run(bridge->awaitUserDefaultsReady());
    EXPECT_FALSE(run(bridge->waitForUserSettings(kAda)));
    const int loadsWhileUnreadable = rows->loads[kAda];

    rows->failLoadsFor.erase(kAda);
    EXPECT_TRUE(run(bridge->waitForUserSettings(kAda)));
    EXPECT_EQ(rows->loads[kAda], loadsWhileUnreadable + 1);
    EXPECT_TRUE(run(bridge->mutateUserPreferences({QStringLiteral("de")}, kAda)));
    EXPECT_EQ(languages(), Codes{QStringLiteral("de")});
    EXPECT_EQ(rows->saves[kAda], 1);
    // Read once they could be: later waits read nothing more.
    EXPECT_TRUE(run(bridge->waitForUserSettings(kAda)));
    EXPECT_EQ(rows->loads[kAda], loadsWhileUnreadable + 1);
    EXPECT_EQ(rows->owners, (Codes{QStringLiteral("anonymous"), kAda}));
}

TEST_F(UserSettingsTest, ACancelledChangeThatNeverGotReadyIsNotCounted)
{
    makeBridge();
    const fdn::OneShot<bool> adaLoads = holdLoads(kAda);
    interactor->signIn(makeUser(kAda));
    std::stop_source stop;
    std::optional<bool> answer;
    const Codes english{QStringLiteral("en")}; // brace lists stay out of coroutine bodies
    auto mutate = [&]() -> QCoro::Task<void> {
        answer = co_await bridge->mutateUserPreferences(english, kAda, stop.get_token());
    };
    auto task = mutate();
    fdn::testing::runUntilIdle(clock);
    EXPECT_FALSE(answer);
    stop.request_stop();
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(answer, false);
    EXPECT_EQ(bridge->preferenceMutationCount(), 0);
    adaLoads.resolve(true);
    run(bridge->awaitUserDefaultsReady());
    EXPECT_EQ(languages(), Codes{});
}

TEST_F(UserSettingsTest, ASwapWaitsForTheChangesInProgressWhoseWaitersResumeInOrder)
{
    interactor->signIn(makeUser(kAda));
    makeBridge();
    const fdn::OneShot<bool> adaSaves = holdSaves(kAda);
    std::vector<std::optional<bool>> answers(2);
    auto mutate = [&](std::size_t index, Codes codes) -> QCoro::Task<void> {
        answers[index] = co_await bridge->mutateUserPreferences(std::move(codes), kAda);
    };
    // The first is inside its write when the second (which must wait for it) begins.
    auto first = mutate(0, {QStringLiteral("en")});
    waitUntil([&] { return rows->saves[kAda] == 1; });
    auto second = mutate(1, {QStringLiteral("de")});
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(bridge->preferenceMutationCount(), 2);

    std::vector<int> resumed;
    auto waitFinished = [&](int id) -> QCoro::Task<void> {
        co_await bridge->awaitPreferenceMutationsFinished();
        resumed.push_back(id);
    };
    auto waiter1 = waitFinished(1);
    auto waiter2 = waitFinished(2);
    interactor->signIn(makeUser(kBob));
    fdn::testing::runUntilIdle(clock);
    // Bob's swap has begun but makes nothing while Ada's changes are being written.
    EXPECT_FALSE(bridge->hasActivatedSettingsAccessor());
    EXPECT_EQ(rows->owners, Codes{kAda});
    EXPECT_TRUE(resumed.empty());

    rows->holdSavesFor.clear();
    adaSaves.resolve(true);
    waitUntil([&] { return bridge->currentSettingsUserId() == kBob; });
    EXPECT_EQ(resumed, (std::vector<int>{1, 2}));
    EXPECT_EQ(rows->owners, (Codes{kAda, kBob}));
    // Ada was no longer signed in when her writes ended.
    EXPECT_EQ(answers, (std::vector<std::optional<bool>>{false, false}));
    EXPECT_EQ(bridge->preferenceMutationCount(), 0);
}

TEST_F(UserSettingsTest, WaitingForChangesWhenNoneIsInProgressDoesNotSuspend)
{
    makeBridge();
    bool returned = false;
    auto wait = [&]() -> QCoro::Task<void> {
        co_await bridge->awaitPreferenceMutationsFinished();
        returned = true;
    };
    auto task = wait();
    EXPECT_TRUE(returned);
}

TEST_F(UserSettingsTest, ALanguageListThatCannotBeStoredIsTakenBack)
{
    interactor->signIn(makeUser(kAda));
    makeBridge();
    EXPECT_TRUE(run(bridge->mutateUserPreferences({QStringLiteral("en")}, kAda)));
    rows->failSavesFor.insert(kAda);
    EXPECT_FALSE(run(bridge->mutateUserPreferences({QStringLiteral("de")}, kAda)));
    EXPECT_EQ(languages(), Codes{QStringLiteral("en")});
    const SettingsMap stored = fdn::JsonDecoder{}.decode<SettingsMap>(rows->rows.at(kAda));
    EXPECT_EQ(stored.at(QStringLiteral("dictation.languages")),
              JSONValue(JSONValue::Array{JSONValue(QStringLiteral("en"))}));
    EXPECT_EQ(bridge->preferenceMutationCount(), 0);
}

} // namespace
} // namespace vorela::account_testing
