#include "Composition/shortcut_registrations.h"

#include "ShortcutsKit/shortcuts_service.h"

#include "Platform/Keyboard/fake_keyboard_layer.h"

#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

namespace vorela {
namespace {

TEST(ShortcutRegistrations, EachConsumerGetsItsOwnServiceWithItsOwnTapsOnTheSharedKeyboard)
{
    fdn::ServiceContainer container;
    auto keyboard = std::make_shared<Platform::Keyboard::FakeKeyboardLayer>();
    container.replaceInstance<Platform::Keyboard::KeyboardLayer>(keyboardLayerKey, keyboard);

    auto factory = container.resolve(shortcutsServiceFactoryKey);
    auto dispatch = factory->make(nullptr, ShortcutsKit::GestureThresholds{0.3, 0.4});
    auto onboarding = factory->make(nullptr, ShortcutsKit::GestureThresholds::defaultThresholds());
    ASSERT_TRUE(dispatch && onboarding);
    EXPECT_NE(dispatch, onboarding);
    EXPECT_FALSE(dispatch->isActive());

    dispatch->start();
    onboarding->start();
    EXPECT_TRUE(dispatch->isActive());
    EXPECT_TRUE(onboarding->isActive());
    EXPECT_EQ(keyboard->liveTapCount(), 2);

    dispatch->stop();
    EXPECT_EQ(keyboard->liveTapCount(), 1);
    onboarding->stop();
    fdn::testing::runUntilIdle();
}

} // namespace
} // namespace vorela
