#include "Composition/shortcut_processor_registrations.h"

#include "Composition/shortcut_registrations.h"

#include "Shortcuts/shortcut_dispatch_keys.h"
#include "../../Shortcuts/tests/fake_current_user_observer.h"

#include "ShortcutsKit/shortcut_diagnostics.h"
#include "ShortcutsKit/shortcuts_service.h"

#include "Platform/Keyboard/fake_keyboard_layer.h"

#include "Foundation/testing/run.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vorela {
namespace {

TEST(ShortcutProcessorRegistrations, OneStoppedProcessorOverTheSharedKeyboardWithAChainAndOneLogFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    fdn::ServiceContainer container;
    auto keyboard = std::make_shared<Platform::Keyboard::FakeKeyboardLayer>();
    container.replaceInstance<Platform::Keyboard::KeyboardLayer>(keyboardLayerKey, keyboard);
    const QString logs = dir.filePath(QStringLiteral("ShortcutLogs"));
    container.replace<ShortcutLogFileWriter>(shortcutLogWriterKey, [logs](fdn::ServiceContainer&) {
        return ShortcutLogFileWriter::create(logs, {});
    });
    // The dictation handler follows the signed-in user's shortcut settings from its first turn.
    container.replaceInstance<CurrentUserObservingService>(
        currentUserObserverKey, std::make_shared<shortcuts_testing::FakeCurrentUserObserver>());
    registerShortcutProcessorServices(container);

    auto processor = container.resolve(shortcutsProcessorKey);
    ASSERT_TRUE(processor);
    EXPECT_EQ(container.resolve(shortcutsProcessorKey), processor);
    EXPECT_TRUE(processor->hasRootHandler());
    ASSERT_TRUE(processor->service());
    // Made, not started: no tap on the keyboard until the plug-in starts the processor.
    EXPECT_FALSE(processor->service()->isActive());
    EXPECT_EQ(keyboard->liveTapCount(), 0);

    // The recorder and the dispatch share the one writer, and so the one file of this launch.
    auto writer = container.resolve(shortcutLogWriterKey);
    EXPECT_EQ(ShortcutsKit::ShortcutRecorderDiagnostics::sink(), writer);
    EXPECT_EQ(QDir(logs).entryList({QStringLiteral("*.log")}, QDir::Files).size(), 1);

    ShortcutsKit::ShortcutRecorderDiagnostics::setSink(nullptr);
    fdn::testing::runUntilIdle();
}

} // namespace
} // namespace vorela
