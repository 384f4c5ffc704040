#pragma once
// For the desktop tests and the benchmark: the window manager of the mini player with its
// subtitles always shown, over fake playback that the caller sets playing.

#include "ReadAloud/Panels/player_window_manager.h"
#include "AppUI/testing/panel_forms.h"
#include "mini_player_fakes.h"

#include "AppUI/dock_reveal.h"

#include "Foundation/notification_center.h"
#include "Foundation/user_defaults.h"

#include <QQmlEngine>
#include <QUuid>

#include <memory>

namespace vorela::readaloud::testing {

class ShownPlayerSettings final : public PlayerWindowSettings
{
public:
    bool showMiniPlayer() const override { return true; }
    bool showSubtitles() const override { return true; }
    void setShowSubtitles(bool) override {}
    bool hideMiniPlayer() const override { return false; }
    double autoHideMiniPlayerDelay() const override { return 5; }
};

class ShownPlayerText final : public SubtitlesPlaybackSource
{
public:
    std::optional<QString> currentFullText() const override { return QStringLiteral("Read aloud over the target."); }
    std::optional<TextRange> currentWordRange() const override { return TextRange{5, 5}; }
};

struct ShownPlayer
{
    // `sharedEngine`: the panels are built in one engine, as the application's are; else each in
    // an engine of its own.
    explicit ShownPlayer(bool sharedEngine = true) : sharesEngine(sharedEngine) {}

    const bool sharesEngine;
    QStringList log;
    FakeMiniPlayerPlayback audio;
    FakeMiniPlayerControls controls{log};
    ShownPlayerText text;
    ShownPlayerSettings settings;
    QQmlEngine engine;
    std::shared_ptr<fdn::UserDefaults> defaults = fdn::UserDefaults::suite(
        QStringLiteral("shown-player-") + QUuid::createUuid().toString(QUuid::WithoutBraces));
    fdn::NotificationCenter center;
    // The desktop's Dock tracking, as the application has it.
    std::unique_ptr<AppUI::DockReveal> dock = AppUI::DockReveal::makeSystem();
    PlayerWindowManager manager{{
        .audioService = audio,
        .subtitlesSource = text,
        .settings = settings,
        .defaults = *defaults,
        .center = center,
        .makeMiniPlayer =
            [this](std::function<void()> onClose, std::function<void(bool)> onSubtitlesToggle) {
        return std::make_unique<MiniPlayerViewModel>(
            MiniPlayerViewModel::Services{.audioService = audio,
                                          .interactor = controls,
                                          .cornerRaw = [this] { return storedCornerRaw(*defaults); }},
            std::move(onClose), std::move(onSubtitlesToggle));
        },
        .usableFrame = [this](const QScreen& screen) { return dock->dockFrame(screen); },
        .dockClient =
            [this](bool shown) {
        shown ? dock->acquire(AppUI::DockRevealClient::miniPlayer) : dock->release(AppUI::DockRevealClient::miniPlayer);
        },
                                .forms = AppUI::testing::x11PanelForms(), .engine = sharesEngine ? &engine : nullptr,
        }};
};

} // namespace vorela::readaloud::testing
