#include "Composition/shortcut_processor_registrations.h"

#include "Composition/main_shell_registrations.h"
#include "Composition/shortcut_dispatch_keys.h"
#include "Composition/shortcut_registrations.h"

#include "MainShell/main_shell.h"
#include "Settings/tests/fake_current_user_observer.h"
#include "Telemetry/Service/testing/recording_telemetry.h"

#include "ShortcutsKit/shortcut_diagnostics.h"
#include "ShortcutsKit/shortcuts_service.h"

#include "Platform/Keyboard/fake_keyboard_layer.h"

#include "Foundation/bundle.h"
#include "Foundation/paths.h"
#include "Foundation/testing/run.h"
#include "Foundation/testing/own_defaults.h"
#include "Foundation/user_defaults_key.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace vorela {
namespace {

class ShortcutProcessorRegistrations : public ::testing::Test
{
protected:
    // The processor sets the recorder's sink, which is the process's: the next test starts
    // without this one's writer.
    void TearDown() override
    {
        ShortcutsKit::ShortcutRecorderDiagnostics::setSink(nullptr);
        fdn::testing::runUntilIdle();
    }

    // Outlives each test's container, as the application's store outlives its container: the
    // shortcut service reads it by reference, down to its destructor.
    const std::shared_ptr<fdn::UserDefaults> defaults = fdn::testing::ownDefaults();
};

TEST_F(ShortcutProcessorRegistrations, OneStoppedProcessorOverTheSharedKeyboardWithAChainAndOneLogFile)
{
    // The default log writer, over this test program's own XDG folders, emptied of what earlier
    // tests of this process left there.
    QDir(ShortcutLogFileWriter::defaultDirectory()).removeRecursively();
    fdn::ServiceContainer container;
    container.replaceInstance(fdn::standardDefaultsKey, defaults);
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
}

class CountingWindow final : public MainWindowController
{
public:
    void showWindow() override { ++shown; }
    bool isWindowVisible() const override { return shown > 0; }
    int shown = 0;
};

class RecordingShell final : public MainShellCoordinator
{
public:
    std::shared_ptr<MainWindowController> mainWindowController() const override { return window; }
    AppNavigationModel& navigation() override { return model; }
    void trackSettingsOpened() override { ++settingsCounted; }
    void openSettings() override {}
    void show(const AppRoute&) override {}
    void openVoicePicker() override {}
    void openDictationPage(bool) override {}

    std::shared_ptr<CountingWindow> window = std::make_shared<CountingWindow>();
    AppNavigationModel model;
    int settingsCounted = 0;
};

// Control-comma as the keyboard delivers it, from the named application.
ShortcutContext controlComma(std::optional<QString> source)
{
    ShortcutContext context;
    context.shortcut = ShortcutsKit::ShortcutIdentifier{QStringLiteral("key_43_mod_4096"), 43, 0x1000, false};
    context.gesture = ShortcutGesture::tap();
    context.detectedAt = QDateTime::currentDateTimeUtc();
    context.sourceApplication = std::move(source);
    return context;
}

QString resolvedDomain(const vorela::testing::RecordingTelemetry& telemetry)
{
    for (const auto& event : telemetry.events) {
        if (event.name().rawValue == u"shortcut.dispatch.resolved")
            return *event.attributes().at(TelemetryAttributeKey(QStringLiteral("shortcut.domain"))).string();
    }
    return {};
}

TEST_F(ShortcutProcessorRegistrations, ControlCommaOverOurOwnWindowsOpensTheSettingsOfTheShellStartedLast)
{
    fdn::ServiceContainer container;
    container.replaceInstance(fdn::standardDefaultsKey, defaults);
    container.replaceInstance<Platform::Keyboard::KeyboardLayer>(
        keyboardLayerKey, std::make_shared<Platform::Keyboard::FakeKeyboardLayer>());
    container.replaceInstance<CurrentUserObservingService>(
        currentUserObserverKey, std::make_shared<settings_testing::FakeCurrentUserObserver>());
    auto telemetry = std::make_shared<vorela::testing::RecordingTelemetry>();
    container.replaceInstance<AppObservability>(appObservabilityKey,
                                                std::make_shared<DefaultAppObservability>(telemetry));
    registerShortcutProcessorServices(container);
    auto processor = container.resolve(shortcutsProcessorKey);

    // Over the onboarding window, before any shell: the application handler takes it and
    // nothing opens.
    fdn::testing::runTask(processor->process(controlComma(fdn::Bundle::identifier())));
    EXPECT_EQ(resolvedDomain(*telemetry), QStringLiteral("application"));
    ASSERT_TRUE(container.hasSharedInstance(mainShellCoordinatorKey));
    auto entry = std::dynamic_pointer_cast<CurrentMainShell>(container.resolve(mainShellCoordinatorKey));
    ASSERT_TRUE(entry);

    // The shell's start adopts that entry: the next one shows its window on the settings page.
    auto shell = std::make_shared<RecordingShell>();
    entry->setCurrent(shell);
    telemetry->events.clear();
    fdn::testing::runTask(processor->process(controlComma(fdn::Bundle::identifier())));
    EXPECT_EQ(resolvedDomain(*telemetry), QStringLiteral("application"));
    EXPECT_EQ(shell->settingsCounted, 1);
    EXPECT_EQ(shell->window->shown, 1);
    EXPECT_EQ(shell->model.currentRoute(), AppRoute::settings);

    // Typed in another application it is not the application's key: no handler takes it.
    telemetry->events.clear();
    shell->model.navigate(AppRoute::home);
    fdn::testing::runTask(processor->process(controlComma(QStringLiteral("org.gnome.TextEditor"))));
    EXPECT_EQ(resolvedDomain(*telemetry), QString());
    EXPECT_EQ(shell->model.currentRoute(), AppRoute::home);
    EXPECT_EQ(shell->window->shown, 1);
    processor.reset();
    fdn::testing::runUntilIdle();
}

} // namespace
} // namespace vorela
