// The screen reader flag from the live accessibility bus of scripts/headless-desktop.
#include "VRLDesignKit/platform_adaptations.h"

#include "Foundation/testing/desktop.h"
#include "Platform/Accessibility/accessibility_status_watcher.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <gtest/gtest.h>

namespace {

bool setStatus(const QString& property, bool value)
{
    auto call = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                               QStringLiteral("org.freedesktop.DBus.Properties"),
                                               QStringLiteral("Set"));
    call << QStringLiteral("org.a11y.Status") << property << QVariant::fromValue(QDBusVariant(value));
    return QDBusConnection::sessionBus().call(call).type() == QDBusMessage::ReplyMessage;
}

// ScreenReaderEnabled, not IsEnabled, decides: turning the bus on alone leaves the flag off.
TEST(ScreenReaderDesktop, TheFlagFollowsScreenReaderEnabledOnly)
{
    if (!qEnvironmentVariableIsSet("VORELA_DESKTOP_RUN"))
        GTEST_SKIP() << "needs scripts/headless-desktop";
    ASSERT_TRUE(setStatus(QStringLiteral("ScreenReaderEnabled"), false));
    ASSERT_TRUE(setStatus(QStringLiteral("IsEnabled"), true));
    VRLDesignKit::QmlPlatform platform(std::make_shared<Platform::Accessibility::DBusAccessibilityStatusWatcher>(
        Platform::Accessibility::AccessibilityStatusProperty::screenReaderEnabled));
    EXPECT_FALSE(
        fdn::testing::eventually([&] { return platform.isVoiceOverRunning(); }, std::chrono::milliseconds(500)));

    ASSERT_TRUE(setStatus(QStringLiteral("ScreenReaderEnabled"), true));
    EXPECT_TRUE(fdn::testing::eventually([&] { return platform.isVoiceOverRunning(); }));
    ASSERT_TRUE(setStatus(QStringLiteral("ScreenReaderEnabled"), false));
    EXPECT_TRUE(fdn::testing::eventually([&] { return !platform.isVoiceOverRunning(); }));
}

} // namespace
