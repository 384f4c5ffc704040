#include "ReadAloud/Panels/player_window_manager.h"

#include "ReadAloud/Panels/mini_player_menu.h"
#include "ReadAloud/Panels/panel_geometry.h"
#include "Resources/generated_asset_symbols.h"

#include "Foundation/user_defaults.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QQuickItem>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace vorela::readaloud {

namespace {

const QUrl playerView{QStringLiteral("qrc:/qt-project.org/imports/Vorela/ReadAloudPanels/MiniPlayer.qml")};
const QUrl subtitlesView{QStringLiteral("qrc:/qt-project.org/imports/Vorela/ReadAloudPanels/SubtitlesView.qml")};

const QString miniPlayerArea = QStringLiteral("miniPlayer");
const QString subtitlesArea = QStringLiteral("subtitles");

fdn::Duration seconds(double value)
{
    return std::chrono::duration_cast<fdn::Duration>(std::chrono::duration<double>(value));
}

// The platform menu pops up at the button and lives until it closes, or until its player goes.
void popUpMenu(MiniPlayerViewModel& model, QPointF globalPosition)
{
    QMenu* menu = makeMiniPlayerMenu(model).release();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(&model, &QObject::destroyed, menu, &QMenu::close);
    menu->popup(globalPosition.toPoint());
}

QScreen* anyScreen()
{
    if (QScreen* primary = QGuiApplication::primaryScreen())
        return primary;
    const QList<QScreen*> screens = QGuiApplication::screens();
    return screens.isEmpty() ? nullptr : screens.first();
}

} // namespace

PlayerWindowManager::PlayerWindowManager(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(dependencies))
    , m_windowRelease({.clock = &m_deps.clock, .delay = heapReturnDelay, .returnFreedHeap = m_deps.returnFreedHeap})
{
    Q_ASSERT(m_deps.usableFrame && m_deps.dockClient);
    // Every launch starts in the top-right corner; the stored corner is never read back here.
    m_deps.defaults.set(screenCornerKey, rawValue(ScreenCorner::topRight));

    connect(&m_deps.audioService, &MiniPlayerPlayback::stateChanged, this, &PlayerWindowManager::audioStateChanged);
    connect(&m_deps.audioService, &MiniPlayerPlayback::soundStarted, this, [this] {
        if (isAudioActive() && showsPlayer())
            presentOnceSounding();
    });
    audioStateChanged();

    PlayerWindowSettings& settings = m_deps.settings;
    connect(&settings, &PlayerWindowSettings::showMiniPlayerChanged, this, &PlayerWindowManager::showMiniPlayerChanged);
    connect(&settings, &PlayerWindowSettings::showSubtitlesChanged, this, &PlayerWindowManager::showSubtitlesChanged);
    connect(&settings, &PlayerWindowSettings::hideMiniPlayerChanged, this, &PlayerWindowManager::scheduleAutoHide);
    connect(&settings, &PlayerWindowSettings::autoHideMiniPlayerDelayChanged, this,
            &PlayerWindowManager::scheduleAutoHide);
    // Each setting's current value counts as its first value.
    showMiniPlayerChanged();
    showSubtitlesChanged();
    scheduleAutoHide();
    scheduleAutoHide();

    QPointer<PlayerWindowManager> self(this);
    m_dismissObserver = m_deps.center.addObserver(playerShouldDismissNotification, nullptr,
                                                  [self](const fdn::Notification&) {
        if (!self)
            return;
        self->cancelHideTimer();
        self->dismissMiniPlayer(false);
    });
}

PlayerWindowManager::~PlayerWindowManager()
{
    m_soundWait.cancel();
    m_windowRelease.cancel();
    m_hideTimer.cancel();
    m_followTimer.cancel();
    if (m_glide)
        m_glide->stop();
    if (m_subtitlesPanel)
        m_subtitlesPanel->setTransientParent(nullptr);
    m_subtitlesPanel.reset();
    m_panel.reset();
}

void PlayerWindowManager::setSignedIn(bool signedIn)
{
    const bool signedOut = m_knowsSignedIn && m_signedIn && !signedIn;
    m_knowsSignedIn = true;
    m_signedIn = signedIn;
    if (signedOut) {
        cancelHideTimer();
        dismissMiniPlayer(false);
    }
}

void PlayerWindowManager::audioStateChanged()
{
    const MiniPlayerAudioState state = m_deps.audioService.state();
    if (m_lastState == state)
        return;
    m_lastState = state;
    if (isAudioActive() && showsPlayer())
        presentOnceSounding();
    scheduleAutoHide();
}

bool PlayerWindowManager::isAudioActive() const
{
    const MiniPlayerAudioState state = m_deps.audioService.state();
    return state == MiniPlayerAudioState::playing || state == MiniPlayerAudioState::buffering;
}

bool PlayerWindowManager::showsPlayer() const
{
    return !m_deps.panelsTakeTheKeyboard && m_deps.settings.showMiniPlayer();
}

void PlayerWindowManager::presentOnceSounding()
{
    if (m_deps.audioService.hasSoundStarted()) {
        m_soundWait.cancel();
        m_soundWaitArmed = false;
        presentMiniPlayer();
        return;
    }
    if (m_soundWaitArmed)
        return;
    m_soundWaitArmed = true;
    QPointer<PlayerWindowManager> self(this);
    m_soundWait = m_deps.clock.after(soundWaitLimit, [self] {
        if (!self)
            return;
        self->m_soundWaitArmed = false;
        if (self->isAudioActive() && self->showsPlayer())
            self->presentMiniPlayer();
    });
}

void PlayerWindowManager::showMiniPlayerChanged()
{
    if (showsPlayer()) {
        if (m_deps.audioService.state() != MiniPlayerAudioState::idle)
            presentMiniPlayer();
        scheduleAutoHide();
    } else {
        cancelHideTimer();
        dismissMiniPlayer(false);
    }
}

void PlayerWindowManager::showSubtitlesChanged()
{
    if (!m_deps.settings.showSubtitles()) {
        dismissSubtitles();
        return;
    }
    // With no player on screen the choice is only kept: the next shown player brings the
    // subtitles. Only a reading that sounds with no player to carry them is a failure.
    if ((m_panel && m_panel->isVisible()) || (!m_deps.panelsTakeTheKeyboard && isAudioActive() && !m_soundWaitArmed))
        presentSubtitles();
}

void PlayerWindowManager::cancelHideTimer()
{
    m_hideTimer.cancel();
    m_hideTimer = {};
    m_hideArmed = false;
}

void PlayerWindowManager::scheduleAutoHide()
{
    cancelHideTimer();
    if (!m_deps.settings.hideMiniPlayer())
        return;
    const MiniPlayerAudioState state = m_deps.audioService.state();
    if (state != MiniPlayerAudioState::idle && state != MiniPlayerAudioState::paused)
        return;
    const double setting = m_deps.settings.autoHideMiniPlayerDelay();
    // A delay that is not a number counts as the shortest.
    const double delay = std::isfinite(setting) ? std::max(setting, 0.1) : 0.1;
    QPointer<PlayerWindowManager> self(this);
    m_hideArmed = true;
    m_hideTimer = m_deps.clock.after(seconds(delay), [self] {
        if (!self)
            return;
        self->m_hideArmed = false;
        const MiniPlayerAudioState now = self->m_deps.audioService.state();
        // A finished reading lets its windows go (their memory and render threads with them);
        // the next reading builds them again. A paused one keeps its window for the resume.
        if (now == MiniPlayerAudioState::idle || now == MiniPlayerAudioState::paused)
            self->dismissMiniPlayer(true, now == MiniPlayerAudioState::paused);
    });
}

void PlayerWindowManager::presentMiniPlayer()
{
    if (!m_deps.isLoggedIn())
        return;
    const bool wasVisible = m_panel && m_panel->isVisible();
    if (!wasVisible && !m_deps.canShowPanel(QStringLiteral("Read aloud player")))
        return;
    // The windows are being built again: what the last ones freed is in use soon.
    m_windowRelease.cancel();
    m_deps.dockClient(true);
    startScreenFollowing();
    if (m_panel) {
        m_panel->show();
        m_panel->raise();
    } else {
        QPointer<PlayerWindowManager> self(this);
        m_miniPlayer = m_deps.makeMiniPlayer(
            [self] {
            if (self)
                self->dismissMiniPlayer(false);
            },
            [self](bool show) {
            if (!self)
                return;
            if (show)
                self->presentSubtitles();
            else
                self->dismissSubtitles();
        });
        // Menus are widgets: only a widget application has them.
        if (qobject_cast<QApplication*>(QCoreApplication::instance()))
            m_miniPlayer->menuPresenter = popUpMenu;
        m_panel = std::make_unique<FloatingPlayerPanel>(QUrl(), m_deps.forms, m_deps.engine);
        m_panel->setInitialProperties({{QStringLiteral("model"), QVariant::fromValue(m_miniPlayer.get())}});
        m_panel->setResizeMode(QQuickView::SizeViewToRootObject);
        // The player's glyphs are the application's images.
        resources::addImageProvider(*m_panel->engine());
        m_panel->setSource(playerView);
        m_panel->onCornerChanged = [self](ScreenCorner corner) {
            if (self)
                self->handleCornerChanged(corner);
        };
        m_panel->onDragBegan = [self] {
            if (self && self->m_subtitlesPanel)
                self->m_subtitlesPanel->hide();
        };
        m_panel->onDragEnded = [self] {
            if (!self || !self->m_subtitlesPanel)
                return;
            self->positionSubtitles();
            self->m_subtitlesPanel->show();
        };
        m_moveObservers = {
            connect(m_panel.get(), &QWindow::xChanged, this, &PlayerWindowManager::positionSubtitles),
            connect(m_panel.get(), &QWindow::yChanged, this, &PlayerWindowManager::positionSubtitles),
            connect(m_panel.get(), &QWindow::widthChanged, this, &PlayerWindowManager::positionSubtitles),
            connect(m_panel.get(), &QWindow::heightChanged, this, &PlayerWindowManager::positionSubtitles),
        };
        if (QScreen* screen = targetScreen()) {
            const QPointF origin = windowOrigin(m_currentCorner, QSizeF(m_panel->size()), usableFrame(*screen),
                                                cornerInset);
            m_panel->setScreen(screen);
            m_panel->setPosition(origin.toPoint());
        }
        m_panel->show();
    }
    if (m_deps.settings.showSubtitles())
        presentSubtitles();
    if (wasVisible)
        return;
    emitEvent(QStringLiteral("mini_player.shown"), miniPlayerArea,
              {{QStringLiteral("mini_player.display_reason"), QStringLiteral("audio_active")},
               {QStringLiteral("mini_player.screen_corner"), cornerText()},
               {QStringLiteral("mini_player.subtitles_visible"), m_deps.settings.showSubtitles()},
               {QStringLiteral("mini_player.audio_state"), audioStateText()}});
}

void PlayerWindowManager::dismissMiniPlayer(bool temporarily, bool keepWindow)
{
    const bool wasVisible = m_panel && m_panel->isVisible();
    m_deps.dockClient(false);
    stopScreenFollowing();
    if (m_panel)
        m_panel->hide();
    dismissSubtitles();
    if (wasVisible)
        emitEvent(QStringLiteral("mini_player.dismissed"), miniPlayerArea,
                  {{QStringLiteral("mini_player.temporarily"), temporarily},
                   {QStringLiteral("mini_player.dismiss_reason"),
                    temporarily ? QStringLiteral("auto_hide") : QStringLiteral("manual_or_logout")},
                   {QStringLiteral("mini_player.audio_state"), audioStateText()}});
    if (temporarily && keepWindow)
        return;
    for (const QMetaObject::Connection& observer : std::as_const(m_moveObservers))
        disconnect(observer);
    m_moveObservers.clear();
    if (m_panel) {
        // The view model may be running the close button's click: release both after it, the
        // panel that reads it first.
        m_windowRelease.letGo(m_panel.release());
        m_miniPlayer.release()->deleteLater();
    }
}

void PlayerWindowManager::presentSubtitles()
{
    if (!m_panel) {
        emitEvent(QStringLiteral("subtitles.display.failed"), subtitlesArea,
                  {{QStringLiteral("subtitles.failure_reason"), QStringLiteral("mini_player_unavailable")}}, true);
        return;
    }
    const bool wasVisible = m_subtitlesPanel && m_subtitlesPanel->isVisible();
    if (!wasVisible && !m_deps.canShowPanel(QStringLiteral("Subtitles")))
        return;
    if (!m_subtitlesPanel) {
        const QSize size = storedSubtitlesSize(m_deps.defaults.doubleValue(subtitlesWidthKey),
                                               m_deps.defaults.doubleValue(subtitlesHeightKey));
        QPointer<PlayerWindowManager> self(this);
        m_subtitlesModel = std::make_unique<SubtitlesViewModel>(m_deps.subtitlesSource, m_subtitlesLayoutState, [self] {
            if (self)
                self->handleSubtitlesClosed();
        });
        m_subtitlesPanel = std::make_unique<FloatingSubtitlesPanel>(QUrl(), m_deps.forms, m_deps.engine);
        m_subtitlesPanel->setInitialProperties(
            {{QStringLiteral("model"), QVariant::fromValue(m_subtitlesModel.get())}});
        m_subtitlesPanel->setSource(subtitlesView);
        m_subtitlesPanel->resize(size);
        m_subtitlesPanel->onResizeEnd = [self](QSize resized) {
            if (self)
                self->saveSubtitlesSize(resized);
        };
    }
    positionSubtitles();
    m_subtitlesPanel->attachTo(*m_panel);
    m_subtitlesPanel->show();
    if (wasVisible)
        return;
    emitEvent(QStringLiteral("subtitles.started"), subtitlesArea,
              {{QStringLiteral("subtitles.width"), m_subtitlesPanel->width()},
               {QStringLiteral("subtitles.height"), m_subtitlesPanel->height()},
               {QStringLiteral("subtitles.audio_state"), audioStateText()},
               {QStringLiteral("subtitles.screen_corner"), cornerText()}});
}

void PlayerWindowManager::dismissSubtitles()
{
    const bool wasVisible = m_subtitlesPanel && m_subtitlesPanel->isVisible();
    if (m_subtitlesPanel) {
        m_subtitlesPanel->setTransientParent(nullptr);
        m_subtitlesPanel->hide();
        // The card's close button may be running: release the panel and its model after it.
        m_subtitlesPanel.release()->deleteLater();
        if (m_subtitlesModel)
            m_subtitlesModel.release()->deleteLater();
    }
    if (wasVisible)
        emitEvent(QStringLiteral("subtitles.stopped"), subtitlesArea,
                  {{QStringLiteral("subtitles.audio_state"), audioStateText()}});
}

void PlayerWindowManager::positionSubtitles()
{
    if (!m_panel || !m_subtitlesPanel)
        return;
    // Qt's y grows downwards: "below" the player is a larger y.
    const QRectF player(m_panel->geometry());
    const QSizeF size(m_subtitlesPanel->size());
    QScreen* screen = m_panel->screen();
    if (!screen)
        screen = targetScreen();
    const QRectF usable = screen ? usableFrame(*screen) : player;
    const bool left = isLeft(m_currentCorner);
    const qreal x = left ? player.left() - subtitlesGap : player.right() - size.width() + subtitlesGap;
    const qreal belowY = player.bottom() + subtitlesGap;
    const bool above = belowY + size.height() > usable.bottom();
    const qreal y = above ? player.top() - size.height() - subtitlesGap : belowY;
    m_subtitlesLayoutState.setIsAbovePlayer(above);
    m_subtitlesLayoutState.setIsOnLeftSide(left);
    m_subtitlesPanel->isAbovePlayer = above;
    m_subtitlesPanel->isOnLeftSide = left;
    m_subtitlesPanel->setPosition(QPointF(x, y).toPoint());
}

void PlayerWindowManager::handleCornerChanged(ScreenCorner corner)
{
    setCurrentCorner(corner);
    m_committedFollowOrigin.reset();
    positionSubtitles();
    emitEvent(QStringLiteral("mini_player.position.changed"), miniPlayerArea,
              {{QStringLiteral("mini_player.position_source"), QStringLiteral("corner_changed")},
               {QStringLiteral("mini_player.screen_corner"), cornerText()}});
}

void PlayerWindowManager::setCurrentCorner(ScreenCorner corner)
{
    m_currentCorner = corner;
    m_deps.defaults.set(screenCornerKey, rawValue(corner));
    if (m_miniPlayer)
        m_miniPlayer->refreshCorner();
}

void PlayerWindowManager::startScreenFollowing()
{
    if (m_following)
        return;
    m_following = true;
    armFollowTick();
}

void PlayerWindowManager::armFollowTick()
{
    QPointer<PlayerWindowManager> self(this);
    m_followTimer = m_deps.clock.after(followInterval, [self] {
        if (!self || !self->m_following)
            return;
        self->followActiveScreen();
        if (self && self->m_following)
            self->armFollowTick();
    });
}

void PlayerWindowManager::stopScreenFollowing()
{
    m_following = false;
    m_followTimer.cancel();
    m_followTimer = {};
    m_committedFollowOrigin.reset();
}

void PlayerWindowManager::followActiveScreen()
{
    if (!m_panel || !m_panel->isVisible())
        return;
    if (m_panel->isInteracting() || m_panel->isSnapping()) {
        m_committedFollowOrigin.reset();
        return;
    }
    QScreen* target = m_deps.mainScreen ? m_deps.mainScreen() : mainScreen();
    if (!target)
        target = m_panel->screen();
    if (!target)
        return;
    const bool sameScreen = m_panel->screen() == target;
    const QPoint origin =
        windowOrigin(m_currentCorner, QSizeF(m_panel->size()), usableFrame(*target), cornerInset).toPoint();
    if (origin == m_panel->position()) {
        m_committedFollowOrigin.reset();
        return;
    }
    if (m_committedFollowOrigin == origin)
        return;
    const bool hadCommitted = m_committedFollowOrigin.has_value();
    m_committedFollowOrigin = origin;
    if (sameScreen) {
        // The usable frame changed, typically because the Dock came or went: glide there.
        if (m_glide)
            m_glide->stop();
        auto* glide = new QVariantAnimation(this);
        glide->setStartValue(QPointF(m_panel->position()));
        glide->setEndValue(QPointF(origin));
        glide->setDuration(followGlideMs);
        glide->setEasingCurve(QEasingCurve::Linear);
        QPointer<FloatingPlayerPanel> panel(m_panel.get());
        connect(glide, &QVariantAnimation::valueChanged, this, [panel](const QVariant& value) {
            if (panel)
                panel->setPosition(value.toPointF().toPoint());
        });
        m_glide = glide;
        glide->start(QAbstractAnimation::DeleteWhenStopped);
        positionSubtitles();
        if (hadCommitted)
            return;
        emitEvent(QStringLiteral("mini_player.position.changed"), miniPlayerArea,
                  {{QStringLiteral("mini_player.position_source"), QStringLiteral("dock_visibility_changed")},
                   {QStringLiteral("mini_player.screen_corner"), cornerText()}});
        return;
    }
    m_panel->setScreen(target);
    m_panel->setPosition(origin);
    positionSubtitles();
    emitEvent(QStringLiteral("mini_player.position.changed"), miniPlayerArea,
              {{QStringLiteral("mini_player.position_source"), QStringLiteral("active_screen_changed")},
               {QStringLiteral("mini_player.screen_corner"), cornerText()}});
}

void PlayerWindowManager::handleSubtitlesClosed()
{
    m_deps.trackSubtitlesClosed();
    if (m_deps.settings.showSubtitles())
        m_deps.settings.setShowSubtitles(false);
    dismissSubtitles();
}

void PlayerWindowManager::saveSubtitlesSize(QSize size)
{
    m_deps.defaults.set(subtitlesWidthKey, static_cast<double>(size.width()));
    m_deps.defaults.set(subtitlesHeightKey, static_cast<double>(size.height()));
}

QRectF PlayerWindowManager::usableFrame(const QScreen& screen) const
{
    return m_deps.usableFrame(screen);
}

QScreen* PlayerWindowManager::targetScreen() const
{
    QScreen* screen = m_deps.mainScreen ? m_deps.mainScreen() : mainScreen();
    return screen ? screen : anyScreen();
}

void PlayerWindowManager::emitEvent(const QString& name, const QString& area, QVariantMap attributes, bool warning)
{
    m_deps.telemetry(PanelTelemetryEvent{name, area, warning, std::move(attributes)});
}

QString PlayerWindowManager::cornerText() const
{
    return QString::number(rawValue(m_currentCorner));
}

QString PlayerWindowManager::audioStateText() const
{
    return stateName(m_deps.audioService.state());
}

} // namespace vorela::readaloud
