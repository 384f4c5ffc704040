// The Secret Service store against the keyring of scripts/headless-desktop.

#include "Platform/Secrets/libsecret_secret_store.h"

#include "Foundation/testing/desktop.h"
#include "Foundation/testing/run.h"
#include "Foundation/testing/threads.h"

#include <QUuid>

#include <gtest/gtest.h>

namespace Platform {
namespace {

using namespace std::chrono_literals;
using fdn::testing::eventually;
using fdn::testing::runTask;
using fdn::testing::threadsNamed;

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
        try {
            runTask(store.read(key));
        } catch (const SecretStoreError& error) {
            if (qEnvironmentVariableIsSet("VORELA_DESKTOP_RUN"))
                FAIL() << error.what();
            GTEST_SKIP() << "no secret service: " << error.what();
        }
    }
    void TearDown() override
    {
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
};

TEST_F(LibsecretSecretStoreTest, StoresReplacesAndRemovesBytes)
{
    EXPECT_EQ(runTask(store.read(key)), std::nullopt);

    // Any bytes, zero bytes and non-UTF-8 included.
    const QByteArray first("refresh\0token\xff", 14);
    runTask(store.write(key, QStringLiteral("Vorela test"), first));
    EXPECT_EQ(runTask(store.read(key)), first);

    runTask(store.write(key, QStringLiteral("Vorela test"), QByteArray("second")));
    EXPECT_EQ(runTask(store.read(key)), QByteArray("second"));

    runTask(store.remove(key));
    EXPECT_EQ(runTask(store.read(key)), std::nullopt);
    // Removing what is not there is fine.
    runTask(store.remove(key));
}

TEST_F(LibsecretSecretStoreTest, AccessGroupsKeepTheirOwnItems)
{
    runTask(store.write(key, QStringLiteral("Vorela test"), QByteArray("own")));
    runTask(store.write(otherGroup, QStringLiteral("Vorela test"), QByteArray("shared")));
    EXPECT_EQ(runTask(store.read(key)), QByteArray("own"));
    EXPECT_EQ(runTask(store.read(otherGroup)), QByteArray("shared"));

    runTask(store.remove(otherGroup));
    EXPECT_EQ(runTask(store.read(key)), QByteArray("own"));
}

// A session needs the store now and then: its thread ends 10 s after the last call, and the
// next call answers from a new one.
TEST_F(LibsecretSecretStoreTest, ItsThreadEndsWhenIdleAndTheNextCallStillAnswers)
{
    const QByteArray secret("kept past the thread's end");
    runTask(store.write(key, QStringLiteral("Vorela test"), secret));
    ASSERT_TRUE(eventually([] { return threadsNamed(QStringLiteral("com.vorela.Secr")) == 0; }, 15s));

    EXPECT_EQ(runTask(store.read(key)), secret);
    runTask(store.remove(key));
    EXPECT_EQ(runTask(store.read(key)), std::nullopt);
}

} // namespace
} // namespace Platform
