// Shortcut dispatch in a KDE Wayland session: the processor over the shortcut service on the
// desktop's GlobalShortcuts portal, with the playback and screenshot links, keys typed through
// the RemoteDesktop portal. The desktop hands a chord's modifiers and key over at once.
#include "Settings/tests/fake_current_user_observer.h"
#include "Shortcuts/playback_shortcut_handler.h"
#include "Shortcuts/screenshot_shortcut_handler.h"
#include "Shortcuts/shortcuts_processor.h"
#include "Shortcuts/tests/fake_playback.h"

#include "Settings/shortcut_feature.h"
#include "Telemetry/Service/testing/recording_telemetry.h"

#include "Platform/Keyboard/portal_keyboard_layer.h"
#include "Platform/Keyboard/testing/desktop_shortcut_names.h"
#include "Platform/Keyboard/testing/remote_desktop_keyboard.h"

#include "Foundation/notification_center.h"
#include "Foundation/testing/own_defaults.h"
#include "Foundation/testing/wait_until.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>

namespace vorela {
namespace {

using namespace std::chrono_literals;
using Keys = Platform::Keyboard::testing::RemoteDesktopKeyboard;
using Platform::Keyboard::testing::desktopShortcutNames;

// Evdev codes of the Wayland defaults' keys.
constexpr int evA = 30;
constexpr int evX = 45;

// Playback, then screenshot, as the application's chain has them.
class PlaybackAndScreenshotChain final : public ShortcutHandlersChainFactoryType
{
public:
    explicit PlaybackAndScreenshotChain(std::shared_ptr<ShortcutHandler> root) : m_root(std::move(root)) {}
    bool handles(ShortcutDomain) const override { return true; }
    std::shared_ptr<ShortcutHandler> makeChain() override { return m_root; }

private:
    std::shared_ptr<ShortcutHandler> m_root;
};

class ShortcutDispatchOnKde : public ::testing::Test
{
protected:
    void SetUp() override
    {
        keyboard = Platform::Keyboard::createPortalKeyboardLayer();
        ASSERT_TRUE(keyboard->canCreateTaps()) << keyboard->unavailableReason();
        service = ShortcutsKit::ShortcutsService::create(
            keyboard, nullptr, [layer = keyboard] { return layer->canCreateTaps(); },
            ShortcutsKit::GestureThresholds{0.3, 0.4}, *defaults);
        auto observability = std::make_shared<DefaultAppObservability>(telemetry);
        auto playbackLink = PlaybackShortcutHandler::create({[this] { return interactor; }, [this] { return observer; },
                                                             [observability] { return observability; },
                                                             [this] { return audio; }});
        playbackLink->setNext(ScreenshotShortcutHandler::create(
            {[this] { return interactor; }, [this] { return observer; }, [observability] { return observability; }}));
        processor = std::make_shared<ShortcutsProcessor>(
            std::make_shared<PlaybackAndScreenshotChain>(playbackLink), service,
            ShortcutsProcessor::Dependencies{[this] { return observer; }, [observability] { return observability; },
                                             [this] { return audio; }, std::make_shared<fdn::NotificationCenter>()});
        processor->start();
        ASSERT_TRUE(
            fdn::testing::waitUntil([] { return Platform::Keyboard::testing::portalSessionCount() == 1; }, 10s));
    }
    void TearDown() override
    {
        if (processor)
            processor->stop();
        processor.reset();
        service.reset();
        fdn::testing::runUntilIdle();
    }

    // The chord Ctrl+Alt+`key` tapped.
    void tap(int key) { keys.type({Keys::evLeftCtrl, Keys::evLeftAlt, key}, {key, Keys::evLeftAlt, Keys::evLeftCtrl}); }

    std::shared_ptr<Platform::Keyboard::KeyboardLayer> keyboard;
    const std::shared_ptr<fdn::UserDefaults> defaults = fdn::testing::ownDefaults();
    std::shared_ptr<ShortcutsKit::ShortcutsService> service;
    std::shared_ptr<settings_testing::FakeCurrentUserObserver> observer =
        std::make_shared<settings_testing::FakeCurrentUserObserver>();
    std::shared_ptr<vorela::testing::RecordingTelemetry> telemetry =
        std::make_shared<vorela::testing::RecordingTelemetry>();
    std::shared_ptr<shortcuts_testing::FakeInteractor> interactor =
        std::make_shared<shortcuts_testing::FakeInteractor>();
    std::shared_ptr<shortcuts_testing::FakeAudioService> audio =
        std::make_shared<shortcuts_testing::FakeAudioService>();
    std::shared_ptr<ShortcutsProcessor> processor;
    Keys keys;
};

// The chord's modifiers reach the handlers after its key (they take a thread of their own): they
// are the chord's, not keys pressed during it, so each tap captures and each read chord reads.
TEST_F(ShortcutDispatchOnKde, TheScreenshotAndReadChordsTappedCaptureAndRead)
{
    ASSERT_TRUE(keys.start()) << keys.failure().toStdString();
    keys.warmUp();
    // The desktop binds the chords a while after the session exists (seconds under load): tap
    // until the press comes through, then count from nothing.
    ASSERT_TRUE(fdn::testing::waitUntil(
        [&] {
        tap(evX);
        return fdn::testing::waitUntil([&] { return !interactor->preparations.isEmpty(); }, 1s);
        },
        20s))
        << "the desktop never bound the screenshot chord";
    fdn::testing::waitUntil([] { return false; }, 500ms);
    for (const auto& [key, call] :
         {std::pair{evX, QStringLiteral("playScreenshot")}, std::pair{evA, QStringLiteral("playSelection")}}) {
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(call.toStdString() + " round " + std::to_string(round));
            interactor->calls.clear();
            interactor->preparations.clear();
            tap(key);
            EXPECT_TRUE(fdn::testing::waitUntil([&] { return interactor->calls.contains(call); }, 3s))
                << "calls: " << interactor->calls.join(u',').toStdString()
                << "; preparations: " << interactor->preparations.join(u',').toStdString();
            fdn::testing::waitUntil([] { return false; }, 300ms);
        }
    }
}

// Reading and stopping changes which shortcuts are consumed; the desktop's settings still list
// every shortcut by what it does, in the one entry of the session.
TEST_F(ShortcutDispatchOnKde, TheDesktopsSettingsNameEveryShortcutByWhatItDoesAfterAReading)
{
    const QString component = QStringLiteral("Vorela");
    // Ten shortcuts, ten chords.
    const auto allNamed = [&](const std::map<QString, QString>& names) {
        if (names.size() != 10)
            return false;
        for (const auto& [id, name] : names) {
            if (name.startsWith(QStringLiteral("Vorela: ")))
                return false;
        }
        return true;
    };
    ASSERT_TRUE(fdn::testing::waitUntil([&] { return !desktopShortcutNames(component).empty(); }, 10s));
    for (const playback::AudioState state : {playback::AudioState::playing, playback::AudioState::idle}) {
        audio->changeState(state);
        fdn::testing::waitUntil([] { return false; }, 2s);
    }
    std::map<QString, QString> names;
    if (!fdn::testing::waitUntil([&] { return allNamed(names = desktopShortcutNames(component)); }, 10s)) {
        ADD_FAILURE() << "the desktop's shortcut settings name another set";
        for (const auto& [id, name] : names)
            std::fprintf(stderr, "  %s: \"%s\"\n", qPrintable(id), qPrintable(name));
    }
}

} // namespace
} // namespace vorela
