#include "Composition/shortcut_registrations.h"

#include "Composition/key_code_transformer_key.h"
#include "ShortcutsKit/shortcuts_service.h"

#include "Platform/Keyboard/fake_keyboard_layer.h"
#include "Platform/Workspace/fake_workspace_system_reader.h"

#include "Foundation/bundle.h"
#include "Foundation/shutdown.h"

#include "Foundation/testing/own_defaults.h"
#include "Foundation/testing/run.h"
#include "Foundation/user_defaults_key.h"

#include <gtest/gtest.h>

namespace vorela {
namespace {

TEST(ShortcutRegistrations, EachConsumerGetsItsOwnServiceWithItsOwnTapsOnTheSharedKeyboard)
{
    fdn::ServiceContainer container;
    container.replaceInstance(fdn::standardDefaultsKey, fdn::testing::ownDefaults());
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

// The root's key labels: one transformer for its container, made at the first resolve, that the
// process's shutdown lets go of; another container makes its own.
TEST(ShortcutRegistrations, TheRootsKeyLabelsAreOneTransformerThatTheShutdownReleases)
{
    const auto steps = [] {
        return fdn::ShutdownSequence::process().pendingSteps().count(QStringLiteral("KeyCodeTransformer"));
    };
    fdn::ServiceContainer container;
    registerKeyLabels(container);
    const qsizetype before = steps();
    const std::shared_ptr<ShortcutsKit::KeyCodeTransformer> labels = container.resolve(
        ShortcutsKit::keyCodeTransformerKey);
    ASSERT_TRUE(labels);
    EXPECT_EQ(container.resolve(ShortcutsKit::keyCodeTransformerKey), labels);
    EXPECT_EQ(steps(), before + 1);

    fdn::ServiceContainer other;
    EXPECT_NE(other.resolve(ShortcutsKit::keyCodeTransformerKey), labels);
    EXPECT_EQ(steps(), before + 1);
}

TEST(ShortcutRegistrations, EventsNameOurOwnWindowsByOurIdentifierAndOthersByTheirApplicationId)
{
    constexpr qint64 ownPid = 4242;
    Platform::FakeWorkspaceSystemReader workspace;
    workspace.setControlGroups(4242, "0::/user.slice/app-gnome-vorela-99.scope\n");
    workspace.setControlGroups(77, "0::/user.slice/app-gnome-org.gnome.TextEditor-12.scope\n");
    struct Case
    {
        std::optional<Platform::ActiveWindowFacts> window;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {Platform::ActiveWindowFacts{qint32(ownPid), {}, QStringLiteral("vorela")}, fdn::Bundle::identifier()},
        {Platform::ActiveWindowFacts{77, {}, QStringLiteral("Gnome-text-editor")},
         QStringLiteral("org.gnome.TextEditor")},
        {Platform::ActiveWindowFacts{std::nullopt, {}, QStringLiteral("XTerm")}, QStringLiteral("XTerm")},
    };
    for (const Case& c : cases) {
        workspace.activate(c.window);
        EXPECT_EQ(shortcutSourceApplication(workspace, ownPid), c.expected);
    }
}

} // namespace
} // namespace vorela
