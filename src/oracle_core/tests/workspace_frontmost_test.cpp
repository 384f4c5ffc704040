#include "oracle_core/workspace_frontmost.h"

#include <gtest/gtest.h>

namespace oracle_core {
namespace {

// Notices posted by hand, as the desktop would post them.
class PostedNotices : public Platform::WorkspaceApplicationNotifications
{
public:
    using Platform::WorkspaceApplicationNotifications::post;
};

using Notice = Platform::WorkspaceApplicationNotification;

TEST(WorkspaceFrontmost, FollowsActivationsAndForgetsAQuitApplication)
{
    PostedNotices notices;
    const auto frontmost = WorkspaceFrontmost::follow(notices);
    const ElementAccess::Frontmost read = frontmost->reader();
    EXPECT_FALSE(read());

    notices.post(Notice::didActivateApplication, Platform::RunningApplication{41, QStringLiteral("org.gnome.gedit")});
    const std::optional<FrontmostApplication> gedit = read();
    ASSERT_TRUE(gedit);
    EXPECT_EQ(gedit->pid, 41);
    EXPECT_EQ(gedit->bundleId, "org.gnome.gedit");

    notices.post(Notice::didActivateApplication, Platform::RunningApplication{52, std::nullopt});
    ASSERT_TRUE(read());
    EXPECT_EQ(read()->pid, 52);
    EXPECT_FALSE(read()->bundleId);

    // Another application quitting changes nothing; the frontmost one quitting leaves none.
    notices.post(Notice::didTerminateApplication, Platform::RunningApplication{41, std::nullopt});
    EXPECT_EQ(read()->pid, 52);
    notices.post(Notice::didTerminateApplication, Platform::RunningApplication{52, std::nullopt});
    EXPECT_FALSE(read());

    notices.post(Notice::didActivateApplication, Platform::RunningApplication{60, std::nullopt});
    notices.post(Notice::didActivateApplication, std::nullopt);
    EXPECT_FALSE(read());
}

TEST(WorkspaceFrontmost, AReaderOutlivingItsSourceAnswersNothing)
{
    PostedNotices notices;
    auto frontmost = WorkspaceFrontmost::follow(notices);
    notices.post(Notice::didActivateApplication, Platform::RunningApplication{41, std::nullopt});
    const ElementAccess::Frontmost read = frontmost->reader();
    frontmost.reset();
    EXPECT_FALSE(read());
    notices.post(Notice::didActivateApplication, Platform::RunningApplication{42, std::nullopt});
}

} // namespace
} // namespace oracle_core
