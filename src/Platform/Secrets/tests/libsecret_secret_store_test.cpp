// The Secret Service store against the keyring of scripts/headless-desktop: what it answers for a
// secret that is there, one that is not and one it cannot read now (the keyring locked, its daemon
// gone), what it refuses while locked, and its word when the keyring unlocks.

#include "Platform/Secrets/libsecret_secret_store.h"

#include "Platform/Secrets/testing/desktop_keyring.h"

#include "Foundation/testing/desktop.h"
#include "Foundation/testing/run.h"
#include "Foundation/testing/threads.h"

#include <QUuid>

#include <gtest/gtest.h>

#include <atomic>

namespace Platform {
namespace {

using namespace std::chrono_literals;
using fdn::testing::eventually;
using fdn::testing::runTask;
using fdn::testing::threadsNamed;
using Answer = SecretRead::Answer;
using Hindrance = SecretRead::Hindrance;

class LibsecretSecretStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
            if (qEnvironmentVariableIsSet("VORELA_DESKTOP_RUN"))
                FAIL() << "no session bus inside scripts/headless-desktop";
            GTEST_SKIP() << "no session bus: run under scripts/headless-desktop";
        }
        const SecretRead first = runTask(store.read(key));
        if (first.answer == Answer::cannotReadNow) {
            if (qEnvironmentVariableIsSet("VORELA_DESKTOP_RUN"))
                FAIL() << "the desktop's keyring cannot be read";
            GTEST_SKIP() << "no keyring daemon on this session bus: run under scripts/headless-desktop";
        }
        changes = store.keyringChanged().subscribe([this](const KeyringChange&) { ++changed; });
    }
    void TearDown() override
    {
        if (keyring.isLocked() == true)
            keyring.unlock();
        try {
            runTask(store.remove(key));
            runTask(store.remove(otherGroup));
        } catch (const SecretStoreError&) {
        }
    }

    // A fresh account per run: nothing left by an earlier run can answer.
    const QString account = QUuid::createUuid().toString(QUuid::WithoutBraces);
    SecretKey key{QStringLiteral("com.vorela.ai-assistant.test"), account, QString()};
    SecretKey otherGroup{key.service, account, QStringLiteral("TEAM.com.vorela.shared")};
    LibsecretSecretStore store{QStringLiteral("com.vorela.ai-assistant.TestSecret")};
    testing::DesktopKeyring keyring;
    std::atomic<int> changed = 0;
    fdn::Subscription changes;
};

TEST_F(LibsecretSecretStoreTest, StoresReplacesAndRemovesBytes)
{
    EXPECT_EQ(runTask(store.read(key)), SecretRead::notFound());

    // Any bytes, zero bytes and non-UTF-8 included.
    const QByteArray first("refresh\0token\xff", 14);
    runTask(store.write(key, QStringLiteral("Vorela test"), first));
    EXPECT_EQ(runTask(store.read(key)), SecretRead::found(first));

    runTask(store.write(key, QStringLiteral("Vorela test"), QByteArray("second")));
    EXPECT_EQ(runTask(store.read(key)), SecretRead::found("second"));

    runTask(store.remove(key));
    EXPECT_EQ(runTask(store.read(key)), SecretRead::notFound());
    // Removing what is not there is fine.
    runTask(store.remove(key));
}

TEST_F(LibsecretSecretStoreTest, AccessGroupsKeepTheirOwnItems)
{
    runTask(store.write(key, QStringLiteral("Vorela test"), QByteArray("own")));
    runTask(store.write(otherGroup, QStringLiteral("Vorela test"), QByteArray("shared")));
    EXPECT_EQ(runTask(store.read(key)).value(), QByteArray("own"));
    EXPECT_EQ(runTask(store.read(otherGroup)).value(), QByteArray("shared"));

    runTask(store.remove(otherGroup));
    EXPECT_EQ(runTask(store.read(key)).value(), QByteArray("own"));
}

// A locked keyring is no answer about the secret: neither found nor gone, and nothing is written
// over it or taken out of it until it is unlocked, when the store says so.
TEST_F(LibsecretSecretStoreTest, ALockedKeyringCannotBeReadNowAndSaysWhenItUnlocks)
{
    runTask(store.write(key, QStringLiteral("Vorela test"), QByteArray("kept")));
    ASSERT_TRUE(keyring.lock());

    EXPECT_EQ(runTask(store.read(key)), SecretRead::cannotReadNow(Hindrance::locked));
    // Nothing there under this key says nothing either while the keyring is locked.
    EXPECT_EQ(runTask(store.read(otherGroup)), SecretRead::cannotReadNow(Hindrance::locked));
    for (const bool removing : {false, true}) {
        SCOPED_TRACE(removing);
        try {
            if (removing)
                runTask(store.remove(key));
            else
                runTask(store.write(key, QStringLiteral("Vorela test"), QByteArray("over it")));
            ADD_FAILURE() << "changed a locked keyring";
        } catch (const SecretStoreError& error) {
            EXPECT_EQ(error.kind(), SecretStoreError::Kind::locked);
        }
    }
    // Asking for the unlock leaves the keyring locked until the person answers (here the
    // desktop has no prompter: the prompt is dismissed at once).
    store.requestUnlock();
    EXPECT_FALSE(eventually([&] { return keyring.isLocked() != true; }, 1s));

    const int before = changed;
    ASSERT_TRUE(keyring.unlock());
    EXPECT_TRUE(eventually([&] { return changed > before; }, 10s)) << "no word of the unlock";
    EXPECT_EQ(runTask(store.read(key)), SecretRead::found("kept"));
    // The store's answers follow the keyring as it is now, locked and unlocked again.
    runTask(store.write(key, QStringLiteral("Vorela test"), QByteArray("after the unlock")));
    EXPECT_EQ(runTask(store.read(key)), SecretRead::found("after the unlock"));
    ASSERT_TRUE(keyring.lock());
    EXPECT_EQ(runTask(store.read(key)), SecretRead::cannotReadNow(Hindrance::locked));
    EXPECT_THROW(runTask(store.write(key, QStringLiteral("Vorela test"), QByteArray("locked"))), SecretStoreError);
    ASSERT_TRUE(keyring.unlock());
    EXPECT_EQ(runTask(store.read(key)), SecretRead::found("after the unlock"));
}

// With the keyring's daemon gone, the bus starts another at the next call, which keeps the login
// collection locked until it is unlocked: the secret is still there then.
TEST_F(LibsecretSecretStoreTest, AKeyringStartedAgainOnDemandIsLockedNotEmpty)
{
    runTask(store.write(key, QStringLiteral("Vorela test"), QByteArray("kept")));
    const qint64 first = keyring.daemonPid();
    ASSERT_TRUE(keyring.stopDaemon());

    EXPECT_EQ(runTask(store.read(key)), SecretRead::cannotReadNow(Hindrance::locked));
    EXPECT_NE(keyring.daemonPid(), first);
    EXPECT_TRUE(eventually([&] { return changed > 0; }, 10s)) << "no word of the keyring coming back";
    ASSERT_TRUE(keyring.unlock());
    EXPECT_EQ(runTask(store.read(key)), SecretRead::found("kept"));
}

// A session needs the store now and then: its thread ends 10 s after the last call, and the
// next call answers from a new one.
TEST_F(LibsecretSecretStoreTest, ItsThreadEndsWhenIdleAndTheNextCallStillAnswers)
{
    const QByteArray secret("kept past the thread's end");
    runTask(store.write(key, QStringLiteral("Vorela test"), secret));
    ASSERT_TRUE(eventually([] { return threadsNamed(QStringLiteral("com.vorela.Secr")) == 0; }, 15s));

    EXPECT_EQ(runTask(store.read(key)), SecretRead::found(secret));
    runTask(store.remove(key));
    EXPECT_EQ(runTask(store.read(key)), SecretRead::notFound());
}

} // namespace
} // namespace Platform
