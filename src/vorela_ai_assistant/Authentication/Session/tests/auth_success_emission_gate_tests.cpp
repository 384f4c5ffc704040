#include "Authentication/Session/auth_success_emission_gate.h"

#include <gtest/gtest.h>

namespace vorela {
namespace {

TEST(AuthSuccessEmissionGateTest, EachUserAnonymityAndOperationPassesOnceUntilReset)
{
    AuthSuccessEmissionGate gate;
    const QString fetch = QStringLiteral("get_id_token");
    const QString refresh = QStringLiteral("force_refresh_id_token");
    const QString ada = QStringLiteral("uid-ada");

    EXPECT_TRUE(gate.shouldEmit(ada, false, fetch));
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(gate.shouldEmit(ada, false, fetch));
    // Another operation, the same uid as an anonymous account, another user: keys of their own.
    EXPECT_TRUE(gate.shouldEmit(ada, false, refresh));
    EXPECT_TRUE(gate.shouldEmit(ada, true, fetch));
    EXPECT_TRUE(gate.shouldEmit(QStringLiteral("uid-ADA"), false, fetch));
    EXPECT_EQ(gate.emittedKeyCount(), 4u);

    gate.reset();
    EXPECT_EQ(gate.emittedKeyCount(), 0u);
    EXPECT_TRUE(gate.shouldEmit(ada, false, fetch));
}

} // namespace
} // namespace vorela
