#include "Composition/shortcut_processor_registrations.h"

#include "Composition/shortcut_registrations.h"

#include "Shortcuts/shortcut_dispatch_keys.h"
#include "Settings/tests/fake_current_user_observer.h"

#include "ShortcutsKit/shortcut_diagnostics.h"
#include "ShortcutsKit/shortcuts_service.h"

#include "Platform/Keyboard/fake_keyboard_layer.h"

#include "Foundation/paths.h"
#include "Foundation/testing/run.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace vorela {
namespace {

TEST(ShortcutProcessorRegistrations, OneStoppedProcessorOverTheSharedKeyboardWithAChainAndOneLogFile)
{
    // The default log writer, over this test program's own XDG folders.
    fdn::ServiceContainer container;
    auto keyboard = std::make_shared<Platform::Keyboard::FakeKeyboardLayer>();
    container.replaceInstance<Platform::Keyboard::KeyboardLayer>(keyboardLayerKey, keyboard);
    // The dictation handler follows the signed-in user's shortcut settings from its first turn.
    container.replaceInstance<CurrentUserObservingService>(
        currentUserObserverKey, std::make_shared<settings_testing::FakeCurrentUserObserver>());
    registerShortcutProcessorServices(container);

    auto processor = container.resolve(shortcutsProcessorKey);
    ASSERT_TRUE(processor);
    EXPECT_EQ(container.resolve(shortcutsProcessorKey), processor);
    EXPECT_TRUE(processor->hasRootHandler());
    ASSERT_TRUE(processor->service());
    // Made, not started: no tap on the keyboard until the plug-in starts the processor.
    EXPECT_FALSE(processor->service()->isActive());
    EXPECT_EQ(keyboard->liveTapCount(), 0);

    // The recorder and the dispatch share the one writer, and so the one file of this launch,
    // kept in the application's own folder beside its Logs and made only once a line comes.
    auto writer = container.resolve(shortcutLogWriterKey);
    EXPECT_EQ(ShortcutsKit::ShortcutRecorderDiagnostics::sink(), writer);
    const QDir logs(fdn::paths::appDataDirectory() + QStringLiteral("/ShortcutLogs"));
    EXPECT_EQ(QFileInfo(writer->filePath()).absolutePath(), logs.absolutePath());
    EXPECT_EQ(logs.entryList(QDir::Files | QDir::Hidden).size(), 0);
    EXPECT_FALSE(QDir(fdn::paths::cachesDirectory() + QStringLiteral("/ShortcutLogs")).exists());

    writer->log(ShortcutsKit::ShortcutLogCategory::lifecycle, QStringLiteral("first line"), {});
    writer->flush();
    EXPECT_EQ(logs.entryList({QStringLiteral("*.log")}, QDir::Files).size(), 1);

    ShortcutsKit::ShortcutRecorderDiagnostics::setSink(nullptr);
    fdn::testing::runUntilIdle();
}

} // namespace
} // namespace vorela
