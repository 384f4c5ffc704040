// The in-memory secret store other tests rely on behaves like the real one.

#include "Platform/Secrets/in_memory_secret_store.h"

#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

namespace Platform {
namespace {

using fdn::testing::runTask;

TEST(InMemorySecretStoreTest, ReadingLeavesTheSecretInPlace)
{
    InMemorySecretStore store;
    const SecretKey key{QStringLiteral("service"), QStringLiteral("account"), QString()};
    runTask(store.write(key, QStringLiteral("label"), QByteArray("secret")));
    EXPECT_EQ(runTask(store.read(key)), QByteArray("secret"));
    EXPECT_EQ(runTask(store.read(key)), QByteArray("secret"));
    EXPECT_EQ(store.stored(key), QByteArray("secret"));
}

TEST(InMemorySecretStoreTest, KeysGroupsAndFailures)
{
    InMemorySecretStore store;
    const SecretKey own{QStringLiteral("service"), QStringLiteral("account"), QString()};
    const SecretKey shared{QStringLiteral("service"), QStringLiteral("account"), QStringLiteral("group")};
    runTask(store.write(own, QStringLiteral("label"), QByteArray("own")));
    EXPECT_FALSE(runTask(store.read(shared)).has_value());

    store.setFailure(SecretStoreError::Kind::unavailable);
    EXPECT_THROW(runTask(store.read(own)), SecretStoreError);
    store.setFailure(std::nullopt);
    runTask(store.remove(own));
    EXPECT_FALSE(runTask(store.read(own)).has_value());
}

} // namespace
} // namespace Platform
