#include "Shortcuts/playback_shortcut_handler.h"

#include "Settings/playback_user_settings.h"
#include "Settings/user_preferences_interactor.h"

#include "Foundation/clock.h"
#include "Foundation/errors.h"

namespace vorela {

using ShortcutsKit::KeyCombo;
using ShortcutsKit::ShortcutSetting;
using Action = PlaybackShortcutHandler::PlaybackAction;
using Kind = ShortcutGesture::Kind;

namespace {

// An ordinary key pressed together with modifier keys.
bool isChord(const KeyCombo& combo)
{
    return combo.modifiers() != 0 && !combo.isModifierOnly() && !combo.doubledModifiers();
}

bool isTransport(Action action)
{
    return action == Action::increaseSpeed || action == Action::decreaseSpeed || action == Action::forward
        || action == Action::backward;
}

QString answerName(Action action)
{
    switch (action) {
    case Action::play:
        return QStringLiteral("play");
    case Action::pause:
        return QStringLiteral("pause");
    case Action::increaseSpeed:
        return QStringLiteral("increase_speed");
    case Action::decreaseSpeed:
        return QStringLiteral("decrease_speed");
    case Action::forward:
        return QStringLiteral("skip_forward");
    case Action::backward:
        return QStringLiteral("skip_backward");
    case Action::playPause:
        return QStringLiteral("play_pause_toggle");
    }
    return {};
}

ShortcutDispatchResolution accepted(const QString& name, const QString& activationType,
                                    std::optional<QString> phase = std::nullopt)
{
    ShortcutDispatchResolution resolution{
        name, rawValue(ShortcutDomain::playback), activationType, ShortcutDispatchOutcome::accepted, {}};
    if (phase)
        resolution.extraAttributes.try_emplace(TelemetryAttributeKey(QStringLiteral("shortcut.phase")), *phase);
    return resolution;
}

} // namespace

std::shared_ptr<PlaybackShortcutHandler> PlaybackShortcutHandler::create(Dependencies dependencies,
                                                                         PlaybackRepeatIntervals intervals,
                                                                         fdn::Clock& clock)
{
    auto handler = std::make_shared<PlaybackShortcutHandler>(Passkey{}, std::move(dependencies), intervals, clock);
    handler->startObservingShortcutSettings();
    return handler;
}

PlaybackShortcutHandler::PlaybackShortcutHandler(Passkey, Dependencies dependencies, PlaybackRepeatIntervals intervals,
                                                 fdn::Clock& clock)
    : m_services(std::move(dependencies))
    , m_intervals(intervals)
    , m_clock(clock)
    , m_cachedPlaySetting(PlaybackUserSettings::defaultPlayShortcut())
    , m_cachedPauseSetting(PlaybackUserSettings::defaultPauseShortcut())
    , m_cachedIncreaseSpeedSetting(PlaybackUserSettings::defaultIncreaseSpeedShortcut())
    , m_cachedDecreaseSpeedSetting(PlaybackUserSettings::defaultDecreaseSpeedShortcut())
    , m_cachedForwardSetting(PlaybackUserSettings::defaultForwardShortcut())
    , m_cachedBackwardSetting(PlaybackUserSettings::defaultBackwardShortcut())
    , m_cachedPlayPauseSetting(PlaybackUserSettings::defaultPlayPauseShortcut())
{
}

PlaybackShortcutHandler::~PlaybackShortcutHandler()
{
    for (const fdn::AnyTask& task : m_observeTasks)
        task.cancel();
    stopRepeatTasks();
    m_preparedPressEnd.cancel();
    if (m_preparedPress)
        m_services.interactor()->dropPreparedSelection();
}

std::vector<std::pair<Action, ShortcutSetting>> PlaybackShortcutHandler::actionSettingPairs() const
{
    std::vector<std::pair<Action, ShortcutSetting>> pairs{{Action::play, m_cachedPlaySetting},
                                                          {Action::pause, m_cachedPauseSetting},
                                                          {Action::increaseSpeed, m_cachedIncreaseSpeedSetting},
                                                          {Action::decreaseSpeed, m_cachedDecreaseSpeedSetting},
                                                          {Action::forward, m_cachedForwardSetting},
                                                          {Action::backward, m_cachedBackwardSetting}};
    if (m_cachedDoubleTapOptionEnabled)
        pairs.emplace_back(Action::playPause, m_cachedPlayPauseSetting);
    return pairs;
}

bool PlaybackShortcutHandler::canHandle(const ShortcutContext& context)
{
    for (const auto& [action, setting] : actionSettingPairs()) {
        if (context.matches(setting.keyCombo))
            return true;
    }
    return false;
}

QCoro::Task<ShortcutDispatchResolution> PlaybackShortcutHandler::handle(ShortcutContext context)
{
    co_return handleNow(context);
}

ShortcutDispatchResolution PlaybackShortcutHandler::handleNow(const ShortcutContext& context)
{
    const auto pairs = actionSettingPairs();
    const auto found = std::find_if(pairs.begin(), pairs.end(),
                                    [&](const auto& pair) { return context.matches(pair.second.keyCombo); });
    if (found == pairs.end())
        return ShortcutDispatchResolution{QStringLiteral("unresolved"),
                                          QStringLiteral("unresolved"),
                                          context.gesture.activationType(),
                                          ShortcutDispatchOutcome::noHandler,
                                          {}};

    const Action action = found->first;
    const KeyCombo& combo = *found->second.keyCombo;
    const QString type = ShortcutsKit::rawValue(found->second.activationType);
    const QString name = answerName(action);
    followPreparedPress(context, action, combo);

    if (isTransport(action) && m_services.audioService()->state() == playback::AudioState::idle) {
        stopRepeatTasks();
        return ignoredResolution(name, type, QStringLiteral("no_active_session"));
    }

    const Kind gesture = context.gesture.kind();
    switch (action) {
    case Action::play:
    case Action::pause: {
        if (gesture != Kind::tap && !(gesture == Kind::holdEnded && isChord(combo)))
            return ignoredResolution(name, type, QStringLiteral("gesture_mismatch"));
        if (action == Action::play && m_cancelledPress && m_cancelledPress->is(context))
            return ignoredResolution(name, type, QStringLiteral("cancelled_by_other_shortcut"));
        if (!acceptChordOrigin(context, combo))
            return ignoredResolution(name, type, QStringLiteral("duplicate_chord_origin"));
        if (action == Action::play) {
            m_preparedPress.reset();
            m_preparedPressEnd.cancel();
            m_services.interactor()->playSelection();
        } else {
            m_services.interactor()->togglePlayback();
        }
        emitTriggered(context, name);
        return accepted(name, type);
    }
    case Action::increaseSpeed:
    case Action::decreaseSpeed:
    case Action::forward:
    case Action::backward: {
        const bool speed = action == Action::increaseSpeed || action == Action::decreaseSpeed;
        const Direction direction = action == Action::increaseSpeed || action == Action::forward ? Direction::up
                                                                                                 : Direction::down;
        if (gesture == Kind::holdStarted) {
            if (speed)
                startSpeedChangeTask(direction);
            else
                startSkipTask(direction);
            emitTriggered(context, name + QStringLiteral("_hold_start"));
            return accepted(name, type, QStringLiteral("hold_start"));
        }
        if (gesture == Kind::holdEnded) {
            fdn::AnyTask& task = speed ? m_speedChangeTask : m_skipTask;
            task.cancel();
            task = {};
            emitTriggered(context, name + QStringLiteral("_hold_end"));
            return accepted(name, type, QStringLiteral("hold_end"));
        }
        return ignoredResolution(name, type, QStringLiteral("gesture_mismatch"));
    }
    case Action::playPause:
        if (gesture != Kind::doubleTap)
            return ignoredResolution(name, type, QStringLiteral("gesture_mismatch"));
        m_services.interactor()->playSelection();
        emitTriggered(context, name);
        return accepted(name, type);
    }
    return ignoredResolution(name, type, QStringLiteral("gesture_mismatch"));
}

void PlaybackShortcutHandler::followPreparedPress(const ShortcutContext& context, Action action, const KeyCombo& combo)
{
    const Kind gesture = context.gesture.kind();
    if (action == Action::play && gesture == Kind::holdStarted) {
        // The work that does not depend on how the press ends starts now; the release decides.
        m_preparedPressEnd.cancel();
        m_preparedPress = PreparedPress::of(context);
        m_cancelledPress.reset();
        m_services.interactor()->prepareSelection();
        return;
    }
    if (!m_preparedPress)
        return;
    // Another of our shortcuts pressed while the read key is down.
    if (!m_preparedPress->is(context)) {
        noticeOtherShortcut(context);
        return;
    }
    // A key alone reads on its tap, which its detector sends right after the end of a short
    // press; a hold ends without one.
    if (gesture == Kind::holdEnded && !isChord(combo)) {
        m_preparedPressEnd = unlessTappedSoon(
            m_clock, [](ShortcutHandler& self) { static_cast<PlaybackShortcutHandler&>(self).dropPreparedPress(); });
    }
}

void PlaybackShortcutHandler::noticeOtherShortcut(const ShortcutContext& context)
{
    if (!m_preparedPress || !m_preparedPress->cutInBy(context))
        return;
    m_cancelledPress = m_preparedPress;
    dropPreparedPress();
}

void PlaybackShortcutHandler::dropPreparedPress()
{
    m_preparedPressEnd.cancel();
    if (!m_preparedPress)
        return;
    m_preparedPress.reset();
    m_services.interactor()->dropPreparedSelection();
}

void PlaybackShortcutHandler::startObservingShortcutSettings()
{
    std::weak_ptr<PlaybackShortcutHandler> weak = std::static_pointer_cast<PlaybackShortcutHandler>(shared_from_this());
    fdn::spawn(fdn::mainExecutor(), [weak]() -> QCoro::Task<void> {
        auto self = weak.lock();
        if (!self)
            co_return;
        const std::shared_ptr<PlaybackUserSettings> settings =
            self->m_services.currentUser()->preferencesInteractor()->playback();
        using Member = ShortcutSetting PlaybackShortcutHandler::*;
        const std::pair<SettingPtr<ShortcutSetting>, Member> followed[] = {
            {settings->playShortcut, &PlaybackShortcutHandler::m_cachedPlaySetting},
            {settings->pauseShortcut, &PlaybackShortcutHandler::m_cachedPauseSetting},
            {settings->increaseSpeedShortcut, &PlaybackShortcutHandler::m_cachedIncreaseSpeedSetting},
            {settings->decreaseSpeedShortcut, &PlaybackShortcutHandler::m_cachedDecreaseSpeedSetting},
            {settings->forwardShortcut, &PlaybackShortcutHandler::m_cachedForwardSetting},
            {settings->backwardShortcut, &PlaybackShortcutHandler::m_cachedBackwardSetting},
            {settings->playPauseShortcut, &PlaybackShortcutHandler::m_cachedPlayPauseSetting}};
        std::vector<fdn::AnyTask> tasks;
        for (const auto& [setting, member] : followed) {
            tasks.push_back(setting->observe([weak, field = member](const ShortcutSetting& value) {
                if (auto handler = weak.lock())
                    (*handler).*field = value;
            }));
        }
        tasks.push_back(settings->doubleTapOptionEnabled->observe([weak](const bool& value) {
            if (auto handler = weak.lock())
                handler->m_cachedDoubleTapOptionEnabled = value;
        }));
        self->m_observeTasks = std::move(tasks);
    });
}

bool PlaybackShortcutHandler::acceptChordOrigin(const ShortcutContext& context, const KeyCombo& keyCombo)
{
    if (!isChord(keyCombo))
        return true;
    if (m_lastFiredChordOrigin && m_lastFiredChordOrigin->first == context.shortcut.id
        && m_lastFiredChordOrigin->second == context.detectedAt)
        return false;
    m_lastFiredChordOrigin = std::make_pair(context.shortcut.id, context.detectedAt);
    return true;
}

void PlaybackShortcutHandler::emitTriggered(const ShortcutContext& context, const QString& actionName)
{
    QString activationType = QStringLiteral("tap");
    for (const auto& [action, setting] : actionSettingPairs()) {
        if (context.matches(setting.keyCombo)) {
            activationType = ShortcutsKit::rawValue(setting.activationType);
            break;
        }
    }
    const ObservabilityScope scope = m_services.observability()->makeScope(TelemetryFeatureArea::shortcuts);
    const TelemetryAttributes attributes = context.actionTelemetryAttributes(
        actionName, rawValue(ShortcutDomain::playback), activationType, QStringLiteral("executed"),
        QStringLiteral("global_shortcut"), {});
    scope.emit(ObservabilityEventSpec{TelemetryEventName(QStringLiteral("shortcut.triggered")), TelemetrySeverity::info,
                                      TelemetryRoute::cloudSignal, TelemetryPrivacyClass::operational,
                                      TelemetryCardinality::medium},
               attributes);
}

ShortcutDispatchResolution PlaybackShortcutHandler::ignoredResolution(const QString& name,
                                                                      const QString& activationType,
                                                                      const QString& reason)
{
    ShortcutDispatchResolution resolution{
        name, rawValue(ShortcutDomain::playback), activationType, ShortcutDispatchOutcome::ignored, {}};
    resolution.extraAttributes.try_emplace(TelemetryAttributeKey(QStringLiteral("shortcut.ignored_reason")), reason);
    return resolution;
}

namespace {

// Steps at once, then once per `interval` while held and while something is read aloud.
template<typename Step>
fdn::AnyTask startRepeat(std::weak_ptr<PlaybackShortcutHandler> weak,
                         std::shared_ptr<playback::AudioServiceProtocol> audio, std::chrono::milliseconds interval,
                         Step step, fdn::Clock& clock)
{
    return fdn::spawn(fdn::mainExecutor(),
                      [weak, audio, interval, step, &clock](std::stop_token token) -> QCoro::Task<void> {
                          while (!token.stop_requested()) {
                              auto self = weak.lock();
                              if (!self || audio->state() == playback::AudioState::idle)
                                  co_return;
                              step();
                              self.reset();
                              try {
                                  co_await clock.sleepContinuous(interval, token);
                              } catch (const fdn::CancellationError&) {
                                  co_return;
                              }
                          }
                      });
}

} // namespace

void PlaybackShortcutHandler::startSpeedChangeTask(Direction direction)
{
    m_speedChangeTask.cancel();
    std::shared_ptr<readaloud::HeadlessInteracting> interactor = m_services.interactor();
    auto step = [interactor, direction] {
        if (direction == Direction::up)
            interactor->increaseSpeed();
        else
            interactor->decreaseSpeed();
    };
    m_speedChangeTask = startRepeat(std::static_pointer_cast<PlaybackShortcutHandler>(shared_from_this()),
                                    m_services.audioService(), m_intervals.speedStep, step, m_clock);
}

void PlaybackShortcutHandler::startSkipTask(Direction direction)
{
    m_skipTask.cancel();
    // The interactor has no sentence skip of its own; the playback service's is the one it would call.
    std::shared_ptr<playback::AudioServiceProtocol> audio = m_services.audioService();
    auto step = [audio, direction] {
        if (direction == Direction::up)
            audio->skipToNextSentence();
        else
            audio->skipToPreviousSentence();
    };
    m_skipTask = startRepeat(std::static_pointer_cast<PlaybackShortcutHandler>(shared_from_this()), audio,
                             m_intervals.skipStep, step, m_clock);
}

void PlaybackShortcutHandler::stopRepeatTasks()
{
    m_speedChangeTask.cancel();
    m_speedChangeTask = {};
    m_skipTask.cancel();
    m_skipTask = {};
}

} // namespace vorela
