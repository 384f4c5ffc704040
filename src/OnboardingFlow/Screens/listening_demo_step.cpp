#include "OnboardingFlow/Screens/listening_demo_step.h"

#include "Foundation/executor.h"
#include "Foundation/user_perceived_characters.h"

#include <QPointer>

#include <algorithm>
#include <cmath>
#include <utility>

namespace OnboardingFlow {
namespace {

const QString screenName = QStringLiteral("listening_demo");

using Value = OnboardingShortcutObservationValue;

Value text(const QString& value)
{
    return {value};
}
Value flag(bool value)
{
    return {value};
}
Value number(std::int64_t value)
{
    return {value};
}

qsizetype characterCount(const QString& value)
{
    return fdn::userPerceivedCharacterCount(value);
}

bool isBlank(const QString& value)
{
    return std::all_of(value.cbegin(), value.cend(), [](QChar c) { return c.isSpace(); });
}

// Cancellation ends a wait like its deadline does; the caller checks the token after it.
QCoro::Task<void> wait(fdn::Clock* clock, fdn::Duration duration, std::stop_token token)
{
    try {
        co_await clock->sleep(duration, token);
    } catch (const fdn::CancellationError&) {
    }
}

} // namespace

QString caseName(ListeningDemoStep step)
{
    switch (step) {
    case ListeningDemoStep::selectText:
        return QStringLiteral("selectText");
    case ListeningDemoStep::pressShortcut:
        return QStringLiteral("pressShortcut");
    case ListeningDemoStep::playing:
        return QStringLiteral("playing");
    case ListeningDemoStep::finished:
        return QStringLiteral("finished");
    }
    return {};
}

QString observationName(ListeningDemoStep step)
{
    switch (step) {
    case ListeningDemoStep::selectText:
        return QStringLiteral("select_text");
    case ListeningDemoStep::pressShortcut:
        return QStringLiteral("press_shortcut");
    case ListeningDemoStep::playing:
        return QStringLiteral("playing");
    case ListeningDemoStep::finished:
        return QStringLiteral("finished");
    }
    return {};
}

QString textLengthBucket(const QString& value)
{
    const qsizetype count = characterCount(value);
    if (count == 0)
        return QStringLiteral("zero");
    if (count <= 32)
        return QStringLiteral("1_32");
    if (count <= 128)
        return QStringLiteral("33_128");
    if (count <= 512)
        return QStringLiteral("129_512");
    return QStringLiteral("513_plus");
}

OnboardingListeningDemoNodeViewModel::OnboardingListeningDemoNodeViewModel(
    std::function<void(NodeFinishResult)> onFinish, OnboardingAnalyticsContext analytics,
    std::shared_ptr<OnboardingShortcutService> shortcutService,
    std::shared_ptr<OnboardingShortcutObservability> shortcutObservability,
    std::shared_ptr<OnboardingReadingService> readingService, QString voiceID, bool hasPreviouslyCompleted,
    QString sampleText, std::function<void()> dismissPlayer, fdn::Clock* clock, QObject* parent)
    : QObject(parent)
    , m_hasPreviouslyCompleted(hasPreviouslyCompleted)
    , m_sampleText(std::move(sampleText))
    , m_onFinish(std::move(onFinish))
    , m_analytics(std::move(analytics))
    , m_shortcutService(std::move(shortcutService))
    , m_shortcutObservability(std::move(shortcutObservability))
    , m_readingService(std::move(readingService))
    , m_voiceID(std::move(voiceID))
    , m_dismissPlayer(std::move(dismissPlayer))
    , m_clock(clock ? clock : &fdn::defaultClock())
{
}

OnboardingListeningDemoNodeViewModel::~OnboardingListeningDemoNodeViewModel() = default;

int OnboardingListeningDemoNodeViewModel::ghostHighlightStart() const
{
    return m_ghostHighlight ? static_cast<int>(m_ghostHighlight->lower) : 0;
}

int OnboardingListeningDemoNodeViewModel::ghostHighlightLength() const
{
    return m_ghostHighlight ? static_cast<int>(m_ghostHighlight->upper - m_ghostHighlight->lower) : 0;
}

int OnboardingListeningDemoNodeViewModel::wordHighlightStart() const
{
    return m_highlightedWordRange ? static_cast<int>(m_highlightedWordRange->lower) : -1;
}

int OnboardingListeningDemoNodeViewModel::wordHighlightLength() const
{
    return m_highlightedWordRange ? static_cast<int>(m_highlightedWordRange->upper - m_highlightedWordRange->lower) : 0;
}

QStringList OnboardingListeningDemoNodeViewModel::shortcutKeys() const
{
    return m_currentSetting ? m_shortcutService->sessionKeys().keyCaps(m_currentSetting->keyCombo) : QStringList{};
}

QString OnboardingListeningDemoNodeViewModel::bindText() const
{
    return m_currentSetting ? m_shortcutService->bindAdvice(m_currentSetting->keyCombo,
                                                            QStringLiteral("onboarding.listeningDemo.shortcut.bind"))
                            : QString();
}

// --- Observations ---------------------------------------------------------------------------

void OnboardingListeningDemoNodeViewModel::recordPhase(const QString& phase, Attributes attributes)
{
    attributes.insert(QStringLiteral("onboarding.demo_step"), text(observationName(m_step)));
    m_shortcutObservability->recordPhase({screenName, phase, std::move(attributes)});
}

namespace {

void addSettingAttributes(QHash<QString, Value>& attributes, const ShortcutsKit::ShortcutSetting& setting,
                          const QString& prefix)
{
    attributes.insert(prefix + QStringLiteral(".key_code"), number(setting.keyCombo->keyCode()));
    attributes.insert(prefix + QStringLiteral(".modifiers"), number(setting.keyCombo->modifiers()));
    attributes.insert(prefix + QStringLiteral(".activation_type"),
                      text(ShortcutsKit::rawValue(setting.activationType)));
}

} // namespace

void OnboardingListeningDemoNodeViewModel::recordShortcutEvent(
    const ShortcutsKit::ShortcutEvent& event, const QString& phase, const QString& outcome,
    const std::optional<QString>& ignoredReason, const std::optional<ShortcutsKit::ShortcutSetting>& setting,
    const Attributes& extra)
{
    Attributes attributes;
    // An entry, not a structured binding: clang 14 cannot capture a binding in the visitor.
    for (const auto& entry : event.observationAttributes())
        std::visit([&](const auto& v) { attributes.insert(entry.first, Value{v}); }, entry.second);
    attributes.insert(QStringLiteral("shortcut.outcome"), text(outcome));
    attributes.insert(QStringLiteral("shortcut.setting_loaded"), flag(setting.has_value()));
    attributes.insert(QStringLiteral("onboarding.demo_step"), text(observationName(m_step)));
    attributes.insert(QStringLiteral("onboarding.selected_text_bucket"), text(textLengthBucket(m_selectedText)));
    attributes.insert(QStringLiteral("onboarding.selection_empty"), flag(m_selectedText.isEmpty()));
    if (ignoredReason)
        attributes.insert(QStringLiteral("shortcut.ignored_reason"), text(*ignoredReason));
    if (setting)
        addSettingAttributes(attributes, *setting, QStringLiteral("shortcut.expected"));
    for (auto it = extra.cbegin(); it != extra.cend(); ++it)
        attributes.insert(it.key(), it.value());
    m_shortcutObservability->recordEvent({screenName, phase, std::move(attributes)});
}

// --- Visit ----------------------------------------------------------------------------------

void OnboardingListeningDemoNodeViewModel::onAppear(const QString& voiceID)
{
    m_isFinished = false;
    m_voiceID = voiceID;
    recordPhase(QStringLiteral("appeared"),
                {{QStringLiteral("onboarding.previous_completion"), flag(m_hasPreviouslyCompleted)},
                 {QStringLiteral("tts.voice_present"), flag(!m_voiceID.isEmpty())}});
    resetPlayback();
    m_ghostTask.cancel();
    m_idleTask.cancel();

    setStep(ListeningDemoStep::selectText);
    setSelectedText(QString());
    setHasCompletedDemo(false);
    setShortcutPressed(false);
    setGhostHighlight(std::nullopt);
    m_ghostHasRun = false;
    setShowIdleKeyboardHint(false);
    m_selectNudgeTask.cancel();
    setShowSelectTextNudge(false);
    setHighlightedWordRange(std::nullopt);
    m_highlightBaseOffset = 0;
    m_selectionStartOffset = 0;
    m_lastSpokenText.clear();
    m_lastSpokenBaseOffset = 0;

    m_shortcutService->startListening();
    recordPhase(QStringLiteral("listener_started"));
    startShortcutListener();

    m_settingTask.replace(fdn::mainExecutor(), [self = QPointer(this)](std::stop_token token) -> QCoro::Task<void> {
        if (self)
            co_await self->loadSetting(std::move(token));
    });
}

QCoro::Task<void> OnboardingListeningDemoNodeViewModel::loadSetting(std::stop_token token)
{
    const QPointer self(this);
    fdn::Clock* clock = m_clock;
    auto service = m_shortcutService;
    const fdn::ContinuousInstant started = clock->continuousNow();
    recordPhase(QStringLiteral("setting_load_started"));
    ShortcutsKit::ShortcutSetting setting = co_await service->currentListeningShortcut();
    // A visit that ended meanwhile must not act on the setting: a replayed press would read aloud
    // on a screen that is gone.
    if (!self || token.stop_requested())
        co_return;
    if (m_currentSetting != setting) {
        m_currentSetting = setting;
        Q_EMIT currentSettingChanged();
    }
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(clock->continuousNow() - started);
    Attributes attributes;
    addSettingAttributes(attributes, setting, QStringLiteral("shortcut.setting"));
    attributes.insert(QStringLiteral("shortcut.setting_load_duration_ms"),
                      number(std::max<std::int64_t>(0, elapsed.count())));
    recordPhase(QStringLiteral("setting_loaded"), std::move(attributes));
    replayPendingShortcutEvent();
}

void OnboardingListeningDemoNodeViewModel::onDisappear()
{
    recordPhase(QStringLiteral("disappeared"),
                {{QStringLiteral("onboarding.has_completed_demo"), flag(m_hasCompletedDemo)}});
    m_settingTask.cancel();
    m_shortcutTask.cancel();
    m_ghostTask.cancel();
    m_idleTask.cancel();
    m_selectNudgeTask.cancel();
    resetPlayback();
    m_shortcutService->stopListening();
}

void OnboardingListeningDemoNodeViewModel::handleFocusChange(bool isActive)
{
    recordPhase(QStringLiteral("focus_changed"), {{QStringLiteral("app.is_active"), flag(isActive)}});
    if (isActive) {
        if (m_isFinished)
            return;
        m_shortcutService->startListening();
        startShortcutListener();
    } else {
        m_shortcutTask.cancel();
        m_shortcutService->stopListening();
    }
}

void OnboardingListeningDemoNodeViewModel::completeDemo()
{
    if (m_isFinished) {
        m_analytics.track(OnboardingAnalyticEvent::onboarding_button_clicked,
                          {{QStringLiteral("button_name"), QStringLiteral("advance")},
                           {QStringLiteral("suppressed_reason"), QStringLiteral("already_finished")},
                           {QStringLiteral("step"), caseName(m_step)}});
        return;
    }
    m_isFinished = true;
    m_analytics.track(OnboardingAnalyticEvent::onboarding_screen_result,
                      {{QStringLiteral("result"), QStringLiteral("listening_demo_completed")},
                       {QStringLiteral("step"), caseName(m_step)}});
    m_settingTask.cancel();
    m_shortcutTask.cancel();
    m_ghostTask.cancel();
    m_idleTask.cancel();
    m_selectNudgeTask.cancel();
    resetPlayback();
    if (m_onFinish)
        m_onFinish(NodeFinishResult{});
}

// --- Shortcut events ------------------------------------------------------------------------

void OnboardingListeningDemoNodeViewModel::replayPendingShortcutEvent()
{
    if (!m_pendingShortcutEvent || !m_currentSetting)
        return;
    const ShortcutsKit::ShortcutEvent event = *std::exchange(m_pendingShortcutEvent, std::nullopt);
    recordShortcutEvent(event, QStringLiteral("pending_replayed"), QStringLiteral("replayed"), std::nullopt,
                        m_currentSetting);
    handleShortcutEvent(event, *m_currentSetting);
}

void OnboardingListeningDemoNodeViewModel::startShortcutListener()
{
    m_shortcutTask.cancel();
    auto events = std::make_shared<fdn::AsyncStream<ShortcutsKit::ShortcutEvent>>(m_shortcutService->events());
    m_shortcutTask.replace(
        fdn::mainExecutor(), [self = QPointer(this), events](std::stop_token token) -> QCoro::Task<void> {
            if (!self)
                co_return;
            self->recordPhase(QStringLiteral("listener_task_started"));
            while (auto event = co_await events->next(token)) {
                if (token.stop_requested())
                    break;
                if (!self)
                    co_return;
                self->recordShortcutEvent(
                    *event, QStringLiteral("received"), QStringLiteral("received"), std::nullopt,
                    self->m_currentSetting,
                    {{QStringLiteral("shortcut.setting_loaded"), flag(self->m_currentSetting.has_value())}});
                if (self->m_currentSetting) {
                    self->handleShortcutEvent(*event, *self->m_currentSetting);
                } else {
                    const bool overwritten = self->m_pendingShortcutEvent.has_value();
                    self->m_pendingShortcutEvent = *event;
                    self->recordShortcutEvent(
                        *event, QStringLiteral("deferred"), QStringLiteral("deferred"),
                        QStringLiteral("setting_not_loaded"), std::nullopt,
                        {{QStringLiteral("shortcut.pending_event_overwritten"), flag(overwritten)}});
                }
            }
            if (self)
                self->recordPhase(QStringLiteral("listener_task_ended"));
        });
}

void OnboardingListeningDemoNodeViewModel::handleShortcutEvent(const ShortcutsKit::ShortcutEvent& event,
                                                               const ShortcutsKit::ShortcutSetting& setting)
{
    using Kind = ShortcutsKit::ShortcutAction::Kind;
    const QString resolved = QStringLiteral("resolved");
    const auto ignore = [&](const QString& reason) {
        recordShortcutEvent(event, resolved, QStringLiteral("ignored"), reason, setting);
    };
    const auto matched = [&](const QString& effect) {
        recordShortcutEvent(event, resolved, QStringLiteral("matched"), std::nullopt, setting,
                            {{QStringLiteral("shortcut.effect"), text(effect)}});
    };
    if (event.shortcut.id.startsWith(QLatin1String("modifier_")))
        return ignore(QStringLiteral("modifier_only"));
    if (event.shortcut.keyCode != setting.keyCombo->keyCode()
        || event.shortcut.modifiers != setting.keyCombo->modifiers())
        return ignore(QStringLiteral("combo_mismatch"));
    switch (event.action.kind()) {
    case Kind::doubleTap:
        return ignore(QStringLiteral("unsupported_action"));
    case Kind::holdStarted:
        setShortcutPressed(true);
        return matched(QStringLiteral("pressed_state"));
    case Kind::tap:
    case Kind::holdEnded:
        break;
    }
    if (m_lastActivationOriginTimestamp == event.originTimestamp) {
        setShortcutPressed(false);
        return ignore(QStringLiteral("duplicate_press_event"));
    }
    setShortcutPressed(false);
    m_lastActivationOriginTimestamp = event.originTimestamp;
    matched(QStringLiteral("activate"));
    activateFromShortcut();
}

void OnboardingListeningDemoNodeViewModel::activateFromShortcut()
{
    recordPhase(QStringLiteral("activation_started"),
                {{QStringLiteral("onboarding.selected_text_bucket"), text(textLengthBucket(m_selectedText))},
                 {QStringLiteral("onboarding.uses_sample_text"), flag(m_selectedText.isEmpty())}});
    if (m_step == ListeningDemoStep::playing) {
        if (m_isBuffering) {
            recordPhase(QStringLiteral("activation_dropped"),
                        {{QStringLiteral("shortcut.ignored_reason"), text(QStringLiteral("buffering"))}});
            return;
        }
        recordPhase(m_isPlaybackActive ? QStringLiteral("shortcut_paused_playback")
                                       : QStringLiteral("shortcut_resumed_playback"));
        togglePlayback();
        return;
    }
    QString spoken;
    if (!m_selectedText.isEmpty()) {
        spoken = m_selectedText;
    } else if (m_step == ListeningDemoStep::finished && !m_lastSpokenText.isEmpty()) {
        spoken = m_lastSpokenText;
    } else {
        recordPhase(QStringLiteral("activation_dropped"),
                    {{QStringLiteral("shortcut.ignored_reason"), text(QStringLiteral("empty_selection"))}});
        presentSelectTextNudge();
        return;
    }
    cancelGhostHighlight();
    m_idleTask.cancel();
    setShowIdleKeyboardHint(false);
    setShortcutPressed(false);
    m_highlightBaseOffset = m_selectedText.isEmpty() ? m_lastSpokenBaseOffset : m_selectionStartOffset;

    setHighlightedWordRange(std::nullopt);
    setStep(ListeningDemoStep::playing);
    setShowListeningPill(true);
    setBuffering(true);
    setPlaybackActive(false);
    setPausedMidPlayback(false);
    setPlaybackSeconds(0);
    m_hasAudioStarted = false;
    m_lastSpokenText = spoken;
    m_lastSpokenBaseOffset = m_highlightBaseOffset;

    restartBufferingTimer();
    restartPlaybackTimer();
    startSpeechObservation();
    recordPhase(QStringLiteral("tts_requested"),
                {{QStringLiteral("tts.voice_present"), flag(!m_voiceID.isEmpty())},
                 {QStringLiteral("tts.text_length_bucket"), text(textLengthBucket(spoken))},
                 {QStringLiteral("onboarding.uses_sample_text"), flag(m_selectedText.isEmpty())}});
    m_readingService->speak(spoken, m_voiceID);
}

void OnboardingListeningDemoNodeViewModel::togglePlayback()
{
    if (m_isPlaybackActive) {
        m_readingService->pause();
        setPlaybackActive(false);
        setPausedMidPlayback(true);
        return;
    }
    if (m_isPausedMidPlayback) {
        setPausedMidPlayback(false);
        setPlaybackActive(true);
        m_readingService->resume();
        return;
    }
    const QString spoken = m_selectedText.isEmpty() ? m_lastSpokenText : m_selectedText;
    if (spoken.isEmpty()) {
        presentSelectTextNudge();
        return;
    }
    m_lastSpokenText = spoken;
    const qsizetype base = m_selectedText.isEmpty() ? m_lastSpokenBaseOffset : m_selectionStartOffset;
    m_highlightBaseOffset = base;
    m_lastSpokenBaseOffset = base;
    setHighlightedWordRange(std::nullopt);
    setPlaybackSeconds(0);
    m_hasAudioStarted = false;
    setBuffering(false);
    setPlaybackActive(true);
    restartPlaybackTimer();
    startSpeechObservation();
    m_readingService->speak(spoken, m_voiceID);
}

void OnboardingListeningDemoNodeViewModel::closeListeningPill()
{
    resetPlayback();
    if (!m_selectedText.isEmpty()) {
        setStep(ListeningDemoStep::pressShortcut);
    } else {
        setStep(ListeningDemoStep::selectText);
        restartIdleHintTimer();
    }
}

// --- Speech ---------------------------------------------------------------------------------

void OnboardingListeningDemoNodeViewModel::startSpeechObservation()
{
    m_speechTask.cancel();
    auto states = std::make_shared<fdn::AsyncStream<SpeechState>>(m_readingService->speechStates());
    m_speechTask.replace(
        fdn::mainExecutor(), [self = QPointer(this), states](std::stop_token token) -> QCoro::Task<void> {
            bool started = false;
            while (auto state = co_await states->next(token)) {
                if (token.stop_requested() || !self)
                    co_return;
                OnboardingListeningDemoNodeViewModel& model = *self;
                if (const auto* playing = std::get_if<SpeechState::Playing>(&state->value)) {
                    if (!started)
                        model.m_analytics.track(QStringLiteral("Listening Started"),
                                                {{QStringLiteral("is_onboarding"), QStringLiteral("true")}});
                    model.m_hasAudioStarted = true;
                    model.setHasCompletedDemo(true);
                    model.setBuffering(false);
                    model.setPlaybackActive(true);
                    model.setPausedMidPlayback(false);
                    model.recordPhase(QStringLiteral("speech_state_playing"));
                    if (playing->wordRange) {
                        const qsizetype lower = playing->wordRange->location + model.m_highlightBaseOffset;
                        model.setHighlightedWordRange(TextSpan{lower, lower + playing->wordRange->length});
                    } else {
                        model.setHighlightedWordRange(std::nullopt);
                    }
                    started = true;
                } else if (std::holds_alternative<SpeechState::Paused>(state->value)) {
                    model.setPlaybackActive(false);
                    model.setPausedMidPlayback(true);
                    model.recordPhase(QStringLiteral("speech_state_paused"));
                } else if (std::holds_alternative<SpeechState::Finished>(state->value) && started) {
                    model.m_analytics.track(QStringLiteral("Listening Finished"),
                                            {{QStringLiteral("is_onboarding"), QStringLiteral("true")}});
                    model.setHighlightedWordRange(std::nullopt);
                    model.setStep(ListeningDemoStep::finished);
                    model.setPlaybackActive(false);
                    model.setPausedMidPlayback(false);
                    model.m_playbackTimerTask.cancel();
                    model.recordPhase(QStringLiteral("speech_state_finished"));
                    started = false;
                }
            }
        });
}

void OnboardingListeningDemoNodeViewModel::restartBufferingTimer()
{
    m_bufferingTask.replace(fdn::mainExecutor(),
                            [self = QPointer(this), clock = m_clock](std::stop_token token) -> QCoro::Task<void> {
                                co_await wait(clock, bufferingFallback, token);
                                if (token.stop_requested() || !self || !self->m_isBuffering)
                                    co_return;
                                self->setBuffering(false);
                                self->setPlaybackActive(true);
                            });
}

void OnboardingListeningDemoNodeViewModel::restartPlaybackTimer()
{
    m_playbackTimerTask.replace(fdn::mainExecutor(),
                                [self = QPointer(this), clock = m_clock](std::stop_token token) -> QCoro::Task<void> {
                                    while (!token.stop_requested()) {
                                        co_await wait(clock, std::chrono::seconds(1), token);
                                        if (!self || token.stop_requested())
                                            co_return;
                                        if (self->m_isPlaybackActive && self->m_hasAudioStarted)
                                            self->setPlaybackSeconds(self->m_playbackSeconds + 1);
                                    }
                                });
}

void OnboardingListeningDemoNodeViewModel::resetPlayback()
{
    m_readingService->stop();
    m_speechTask.cancel();
    m_bufferingTask.cancel();
    m_playbackTimerTask.cancel();
    setShowListeningPill(false);
    setBuffering(false);
    setPlaybackActive(false);
    setPausedMidPlayback(false);
    m_hasAudioStarted = false;
    setHighlightedWordRange(std::nullopt);
}

// --- Selection and hints --------------------------------------------------------------------

void OnboardingListeningDemoNodeViewModel::handleSelectionChanged(const QString& selection, int startOffset)
{
    const QString selected = isBlank(selection) ? QString() : selection;
    m_selectionStartOffset = startOffset;
    if (selected == m_selectedText)
        return;
    setSelectedText(selected);
    recordPhase(QStringLiteral("selection_changed"),
                {{QStringLiteral("onboarding.selected_text_bucket"), text(textLengthBucket(selected))},
                 {QStringLiteral("onboarding.selection_empty"), flag(selected.isEmpty())}});
    if (!selected.isEmpty()) {
        cancelGhostHighlight();
        if (m_showListeningPill)
            resetPlayback();
        setStep(ListeningDemoStep::pressShortcut);
        dismissKeyboardHint();
    } else if (m_step == ListeningDemoStep::pressShortcut) {
        setStep(ListeningDemoStep::selectText);
        restartIdleHintTimer();
    }
}

void OnboardingListeningDemoNodeViewModel::startGhostHighlight()
{
    if (m_ghostHasRun)
        return;
    m_ghostHasRun = true;
    m_ghostTask.replace(
        fdn::mainExecutor(), [self = QPointer(this), clock = m_clock](std::stop_token token) -> QCoro::Task<void> {
            if (!self)
                co_return;
            const QString& sample = self->m_sampleText;
            const qsizetype stop = sample.indexOf(QLatin1String(". "));
            const qsizetype end = stop >= 0 ? stop + 1 : std::min<qsizetype>(sample.size(), 120);
            if (end < 1) {
                self->restartIdleHintTimer();
                co_return;
            }
            const qsizetype steps = std::min<qsizetype>(end, 48);
            for (qsizetype i = 1; i <= steps; ++i) {
                if (token.stop_requested() || !self)
                    co_return;
                const auto length = static_cast<qsizetype>(std::lround(static_cast<double>(i * end) / steps));
                self->setGhostHighlight(TextSpan{0, length});
                co_await wait(clock, ghostStepInterval, token);
            }
            if (token.stop_requested() || !self)
                co_return;
            self->setGhostHighlight(TextSpan{0, end});
            co_await wait(clock, ghostHold, token);
            if (token.stop_requested() || !self)
                co_return;
            self->setGhostHighlight(std::nullopt);
            self->restartIdleHintTimer();
        });
}

void OnboardingListeningDemoNodeViewModel::cancelGhostHighlight()
{
    m_ghostTask.cancel();
    setGhostHighlight(std::nullopt);
}

void OnboardingListeningDemoNodeViewModel::restartIdleHintTimer()
{
    m_idleTask.cancel();
    if (m_hasPreviouslyCompleted)
        return;
    m_idleTask.replace(
        fdn::mainExecutor(),
        [self = QPointer(this), clock = m_clock, delay = m_idleHintDelay](std::stop_token token) -> QCoro::Task<void> {
            co_await wait(clock, delay, token);
            if (token.stop_requested() || !self)
                co_return;
            if (self->m_step == ListeningDemoStep::selectText && !self->m_ghostHighlight && !self->m_showListeningPill)
                self->setShowIdleKeyboardHint(true);
        });
}

void OnboardingListeningDemoNodeViewModel::presentSelectTextNudge()
{
    m_selectNudgeTask.cancel();
    m_idleTask.cancel();
    setShowIdleKeyboardHint(false);
    setShowSelectTextNudge(true);
    m_selectNudgeTask.replace(fdn::mainExecutor(),
                              [self = QPointer(this), clock = m_clock](std::stop_token token) -> QCoro::Task<void> {
                                  co_await wait(clock, selectNudgeDuration, token);
                                  if (token.stop_requested() || !self)
                                      co_return;
                                  self->setShowSelectTextNudge(false);
                                  self->restartIdleHintTimer();
                              });
}

void OnboardingListeningDemoNodeViewModel::dismissSelectTextNudge()
{
    m_selectNudgeTask.cancel();
    setShowSelectTextNudge(false);
    restartIdleHintTimer();
}

void OnboardingListeningDemoNodeViewModel::dismissKeyboardHint()
{
    setShowIdleKeyboardHint(false);
    if (m_showSelectTextNudge)
        dismissSelectTextNudge();
    restartIdleHintTimer();
}

void OnboardingListeningDemoNodeViewModel::postPlayerShouldDismiss() const
{
    if (m_dismissPlayer)
        m_dismissPlayer();
}

// --- Observable writes ----------------------------------------------------------------------

#define VORELA_SET(member, value, signal)                                                                              \
    do {                                                                                                               \
        if (member == value)                                                                                           \
            return;                                                                                                    \
        member = value;                                                                                                \
        Q_EMIT signal();                                                                                               \
    } while (false)

void OnboardingListeningDemoNodeViewModel::setStep(ListeningDemoStep step)
{
    VORELA_SET(m_step, step, stepChanged);
}
void OnboardingListeningDemoNodeViewModel::setShortcutPressed(bool pressed)
{
    VORELA_SET(m_isShortcutPressed, pressed, isShortcutPressedChanged);
}
void OnboardingListeningDemoNodeViewModel::setSelectedText(const QString& selected)
{
    VORELA_SET(m_selectedText, selected, selectedTextChanged);
}
void OnboardingListeningDemoNodeViewModel::setHasCompletedDemo(bool completed)
{
    VORELA_SET(m_hasCompletedDemo, completed, hasCompletedDemoChanged);
}
void OnboardingListeningDemoNodeViewModel::setGhostHighlight(std::optional<TextSpan> span)
{
    VORELA_SET(m_ghostHighlight, span, ghostHighlightChanged);
}
void OnboardingListeningDemoNodeViewModel::setHighlightedWordRange(std::optional<TextSpan> span)
{
    VORELA_SET(m_highlightedWordRange, span, highlightedWordRangeChanged);
}
void OnboardingListeningDemoNodeViewModel::setShowListeningPill(bool shown)
{
    VORELA_SET(m_showListeningPill, shown, showListeningPillChanged);
}
void OnboardingListeningDemoNodeViewModel::setBuffering(bool buffering)
{
    VORELA_SET(m_isBuffering, buffering, isBufferingChanged);
}
void OnboardingListeningDemoNodeViewModel::setPlaybackActive(bool active)
{
    VORELA_SET(m_isPlaybackActive, active, isPlaybackActiveChanged);
}
void OnboardingListeningDemoNodeViewModel::setPausedMidPlayback(bool paused)
{
    VORELA_SET(m_isPausedMidPlayback, paused, isPausedMidPlaybackChanged);
}
void OnboardingListeningDemoNodeViewModel::setPlaybackSeconds(int seconds)
{
    VORELA_SET(m_playbackSeconds, seconds, playbackSecondsChanged);
}
void OnboardingListeningDemoNodeViewModel::setShowIdleKeyboardHint(bool shown)
{
    VORELA_SET(m_showIdleKeyboardHint, shown, showIdleKeyboardHintChanged);
}
void OnboardingListeningDemoNodeViewModel::setShowSelectTextNudge(bool shown)
{
    VORELA_SET(m_showSelectTextNudge, shown, showSelectTextNudgeChanged);
}

#undef VORELA_SET

} // namespace OnboardingFlow
