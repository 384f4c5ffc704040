#include "Composition/main_shell_registrations.h"

#include "MainShell/main_shell.h"

#include "Foundation/notification_center.h"
#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

using namespace vorela;

namespace {

std::shared_ptr<MainShell> makeShell()
{
    MainShell::Dependencies dependencies;
    dependencies.center = std::make_shared<fdn::NotificationCenter>();
    return MainShell::make(std::move(dependencies));
}

// Callers that only ask whether a shell exists (the tray's menu) find the entry once a shell has
// started, before anyone resolved it; what resolved it reaches each later shell through it.
TEST(MainShellRegistrationTest, AStartingShellBecomesTheCurrentOneBehindOneForwarder)
{
    fdn::ServiceContainer container{QStringLiteral("main-shell-registrations-tests")};
    EXPECT_FALSE(container.hasSharedInstance(mainShellCoordinatorKey));
    auto first = makeShell();
    publishMainShell(container, first);
    EXPECT_TRUE(container.hasSharedInstance(mainShellCoordinatorKey));
    const auto entry = std::dynamic_pointer_cast<CurrentMainShell>(container.resolve(mainShellCoordinatorKey));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->current(), first);
    const auto firstFlow = container.resolve(activeDictationFlowKey);
    EXPECT_EQ(firstFlow->flow.lock(), first->dictationFlow());

    first.reset();
    fdn::testing::runUntilIdle();
    EXPECT_FALSE(entry->current());
    auto second = makeShell();
    publishMainShell(container, second);
    EXPECT_EQ(container.resolve(mainShellCoordinatorKey), entry);
    EXPECT_EQ(entry->current(), second);
    EXPECT_NE(container.resolve(activeDictationFlowKey), firstFlow);
}

} // namespace
