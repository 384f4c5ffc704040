// The in-memory secret store other tests rely on behaves like the real one.

#include "Platform/Secrets/in_memory_secret_store.h"

#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

namespace Platform {
namespace {

using fdn::testing::runTask;
using Hindrance = SecretRead::Hindrance;

TEST(InMemorySecretStoreTest, ReadingLeavesTheSecretInPlace)
{
    InMemorySecretStore store;
    const SecretKey key{QStringLiteral("service"), QStringLiteral("account"), QString()};
    runTask(store.write(key, QStringLiteral("label"), QByteArray("secret")));
    EXPECT_EQ(runTask(store.read(key)), SecretRead::found("secret"));
    EXPECT_EQ(runTask(store.read(key)), SecretRead::found("secret"));
    EXPECT_EQ(store.stored(key), QByteArray("secret"));
}

// The three answers: found, not found, and cannot read now (locked, or no keyring), the last
// saying nothing of the secret, which is there again once the keyring can be read.
TEST(InMemorySecretStoreTest, KeysGroupsAndTheAnswersOfAKeyringThatCannotBeReadNow)
{
    InMemorySecretStore store;
    const SecretKey own{QStringLiteral("service"), QStringLiteral("account"), QString()};
    const SecretKey shared{QStringLiteral("service"), QStringLiteral("account"), QStringLiteral("group")};
    runTask(store.write(own, QStringLiteral("label"), QByteArray("own")));
    EXPECT_EQ(runTask(store.read(shared)), SecretRead::notFound());

    int changes = 0;
    const fdn::Subscription subscription = store.keyringChanged().subscribe([&](const KeyringChange&) { ++changes; });
    store.setLocked(true);
    EXPECT_EQ(runTask(store.read(own)), SecretRead::cannotReadNow(Hindrance::locked));
    EXPECT_EQ(runTask(store.read(shared)), SecretRead::cannotReadNow(Hindrance::locked));
    EXPECT_THROW(runTask(store.write(own, QStringLiteral("label"), QByteArray("over"))), SecretStoreError);
    EXPECT_THROW(runTask(store.remove(own)), SecretStoreError);
    store.requestUnlock();
    EXPECT_EQ(store.unlockRequests(), 1);
    store.setLocked(false);
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(runTask(store.read(own)), SecretRead::found("own"));

    store.setFailure(SecretStoreError::Kind::unavailable);
    EXPECT_EQ(runTask(store.read(own)), SecretRead::cannotReadNow(Hindrance::noKeyring));
    store.setFailure(SecretStoreError::Kind::failed);
    EXPECT_THROW(runTask(store.read(own)), SecretStoreError);
    store.setFailure(std::nullopt);
    runTask(store.remove(own));
    EXPECT_EQ(runTask(store.read(own)), SecretRead::notFound());
}

} // namespace
} // namespace Platform
