#include "OnboardingFlow/Screens/dictation_demo_step.h"

#include "OnboardingFlow/onboarding_services.h"

#include "Foundation/errors.h"
#include "Foundation/executor.h"
#include "Foundation/follow.h"
#include "Foundation/log.h"

#include <QPointer>

#include <cmath>

#include <utility>

namespace OnboardingFlow {
namespace {

using ShortcutsKit::ShortcutAction;
using ShortcutsKit::ShortcutEvent;
using ViewModel = OnboardingDictationDemoNodeViewModel;

const fdn::Logger& logger()
{
    static const fdn::Logger instance(QStringLiteral("OnboardingFlow.DictationDemo"));
    return instance;
}

QString demoApplicationName(DemoStep step)
{
    return step == DemoStep::email ? QStringLiteral("apple_mail") : QStringLiteral("slack");
}

// A sleep that a cancellation cuts short; the caller checks the token afterwards.
QCoro::Task<void> sleepUnlessCancelled(fdn::Clock* clock, fdn::Duration duration, std::stop_token token)
{
    if (duration <= fdn::Duration::zero())
        co_return;
    try {
        co_await clock->sleepContinuous(duration, token);
    } catch (const fdn::CancellationError&) {
    }
}

} // namespace

QString rawValue(DemoStage stage)
{
    return stage == DemoStage::demo ? QStringLiteral("demo") : QStringLiteral("transition");
}

QString rawValue(DemoStep step)
{
    return step == DemoStep::email ? QStringLiteral("email") : QStringLiteral("slack");
}

QString rawValue(DemoInputState state)
{
    switch (state) {
    case DemoInputState::prompt:
        return QStringLiteral("prompt");
    case DemoInputState::idle:
        return QStringLiteral("idle");
    case DemoInputState::dictating:
        return QStringLiteral("dictating");
    case DemoInputState::processing:
        return QStringLiteral("processing");
    case DemoInputState::finished:
        return QStringLiteral("finished");
    }
    return QStringLiteral("prompt");
}

ViewModel::OnboardingDictationDemoNodeViewModel(std::function<void(NodeFinishResult)> onFinish,
                                                OnboardingAnalyticsContext analytics, bool hasPreviouslyCompleted,
                                                std::shared_ptr<OnboardingDictationService> dictationService,
                                                std::shared_ptr<OnboardingShortcutService> shortcutService,
                                                DictationDemoEnvironment environment, QObject* parent)
    : QObject(parent)
    , m_onFinish(std::move(onFinish))
    , m_analytics(std::move(analytics))
    , m_hasPreviouslyCompleted(hasPreviouslyCompleted)
    , m_dictationService(std::move(dictationService))
    , m_shortcutService(std::move(shortcutService))
    , m_clock(environment.clock ? environment.clock : &fdn::defaultClock())
    , m_isMicrophoneAuthorized(environment.isMicrophoneAuthorized ? std::move(environment.isMicrophoneAuthorized)
                                                                  : std::function<bool()>([] { return true; }))
    , m_openMicrophoneSettings(
          environment.openMicrophoneSettings
              ? std::move(environment.openMicrophoneSettings)
              : std::function<void()>([] { logger().info(QStringLiteral("No microphone privacy page to open")); }))
{
    m_publishedTitleKey = titleKey();
}

ViewModel::~OnboardingDictationDemoNodeViewModel()
{
    // A model dropped mid-dictation must not leave the recorder running.
    if ((m_isRecording || m_stopTask) && m_dictationService)
        m_dictationService->cancelDictation();
    m_shortcutTask.cancel();
    m_stateTask.cancel();
    m_audioLevelTask.cancel();
    m_promptTimerTask.cancel();
    m_idleTimerTask.cancel();
    m_loadSettingTask.cancel();
    cancelStopTask();
}

DemoInputState ViewModel::inputState() const
{
    if (m_isRecording)
        return DemoInputState::dictating;
    if (m_isProcessing)
        return DemoInputState::processing;
    if (!m_displayedText.isEmpty())
        return DemoInputState::finished;
    if (m_isFieldFocused)
        return DemoInputState::idle;
    return DemoInputState::prompt;
}

QString ViewModel::titleKey() const
{
    if (m_stage == DemoStage::transition)
        return QStringLiteral("onboarding.demo.transition.title");
    return m_currentDemo == DemoStep::slack ? QStringLiteral("onboarding.demo.slack.title")
                                            : QStringLiteral("onboarding.demo.email.title");
}

std::optional<QString> ViewModel::subtitleKey() const
{
    if (m_stage == DemoStage::transition)
        return QStringLiteral("onboarding.demo.transition.subtitle");
    if (m_currentDemo == DemoStep::email)
        return QStringLiteral("onboarding.demo.email.subtitle");
    return std::nullopt;
}

QStringList ViewModel::displayKeys() const
{
    if (!m_currentSetting || !m_currentSetting->keyCombo)
        return {QStringLiteral("fn")};
    return m_shortcutService->sessionKeys().keyCaps(m_currentSetting->keyCombo);
}

QString ViewModel::bindText() const
{
    if (!m_currentSetting)
        return {};
    return m_shortcutService->bindAdvice(m_currentSetting->keyCombo, QStringLiteral("onboarding.demo.hint.bind"));
}

// Publishing -----------------------------------------------------------------------------------

void ViewModel::publishDerived()
{
    const DemoInputState state = inputState();
    if (state != m_publishedInputState) {
        m_publishedInputState = state;
        Q_EMIT inputStateChanged();
    }
    const QString title = titleKey();
    if (title != m_publishedTitleKey) {
        m_publishedTitleKey = title;
        Q_EMIT titleKeysChanged();
    }
}

#define VORELA_DEMO_SETTER(name, member, type, signal)                                                                 \
    void ViewModel::name(type value)                                                                                   \
    {                                                                                                                  \
        if (member == value)                                                                                           \
            return;                                                                                                    \
        member = value;                                                                                                \
        Q_EMIT signal();                                                                                               \
        publishDerived();                                                                                              \
    }

VORELA_DEMO_SETTER(setStage, m_stage, DemoStage, stageChanged)
VORELA_DEMO_SETTER(setCurrentDemo, m_currentDemo, DemoStep, currentDemoChanged)
VORELA_DEMO_SETTER(setDisplayedText, m_displayedText, const QString&, displayedTextChanged)
VORELA_DEMO_SETTER(setIsRecording, m_isRecording, bool, isRecordingChanged)
VORELA_DEMO_SETTER(setIsProcessing, m_isProcessing, bool, isProcessingChanged)
VORELA_DEMO_SETTER(setIsFieldFocused, m_isFieldFocused, bool, isFieldFocusedChanged)
VORELA_DEMO_SETTER(setShouldWiggleField, m_shouldWiggleField, bool, shouldWiggleFieldChanged)
VORELA_DEMO_SETTER(setShowPromptTooltip, m_showPromptTooltip, bool, showPromptTooltipChanged)
VORELA_DEMO_SETTER(setShowIdleKeyboardHint, m_showIdleKeyboardHint, bool, showIdleKeyboardHintChanged)
VORELA_DEMO_SETTER(setShowMicPermissionError, m_showMicPermissionError, bool, showMicPermissionErrorChanged)
VORELA_DEMO_SETTER(setFailureText, m_failureText, const QString&, failureTextChanged)

#undef VORELA_DEMO_SETTER

void ViewModel::setAudioLevel(float level)
{
    // NaN and infinities are no level; the waveform never sees them.
    if (!std::isfinite(level))
        level = 0;
    if (level == m_audioLevel)
        return;
    m_audioLevel = level;
    m_levelMeter.setAveragePower(level);
    Q_EMIT audioLevelChanged();
}

// Appearing and leaving ------------------------------------------------------------------------

void ViewModel::onAppear()
{
    m_isFinished = false;
    if (m_stopTask)
        m_stopTask->cancel();
    m_lastAdvanceAt.reset();
    setStage(DemoStage::transition);
    setCurrentDemo(DemoStep::slack);
    setDisplayedText(QString());
    setFailureText(QString());
    setIsRecording(false);
    setIsProcessing(false);
    m_holdStartTime.reset();
    setShowMicPermissionError(false);
    m_shortcutService->startListening();
    startShortcutLoop();
    startStateLoop();
    startAudioLevelLoop();

    m_loadSettingTask.cancel();
    m_loadSettingTask = fdn::spawn(
        fdn::mainExecutor(),
        [self = QPointer(this), service = m_shortcutService](std::stop_token token) -> QCoro::Task<void> {
            ShortcutsKit::ShortcutSetting setting = co_await service->currentDictationShortcut();
            if (token.stop_requested() || !self)
                co_return;
            if (self->m_currentSetting == setting)
                co_return;
            self->m_currentSetting = std::move(setting);
            Q_EMIT self->currentSettingChanged();
        });
}

void ViewModel::onDisappear()
{
    abortActiveDictation();
    m_shortcutTask.cancel();
    m_stateTask.cancel();
    m_audioLevelTask.cancel();
    m_promptTimerTask.cancel();
    m_idleTimerTask.cancel();
    m_loadSettingTask.cancel();
    if (m_stopTask)
        m_stopTask->cancel();
    m_shortcutService->stopListening();
}

void ViewModel::handleWindowFocusChange(bool focused)
{
    if (!focused) {
        m_shortcutTask.cancel();
        m_shortcutService->stopListening();
        return;
    }
    if (m_isFinished)
        return;
    m_shortcutService->startListening();
    startShortcutLoop();
    if (m_showMicPermissionError && m_isMicrophoneAuthorized())
        dismissMicPermissionError();
}

// The shortcut ---------------------------------------------------------------------------------

bool ViewModel::matchesCurrentShortcut(const ShortcutEvent& event) const
{
    if (!m_currentSetting || !m_currentSetting->keyCombo)
        return false;
    return event.shortcut.keyCode == m_currentSetting->keyCombo->keyCode()
        && event.shortcut.modifiers == m_currentSetting->keyCombo->modifiers();
}

void ViewModel::startShortcutLoop()
{
    m_shortcutTask.cancel();
    auto stream = std::make_shared<fdn::AsyncStream<ShortcutEvent>>(m_shortcutService->events());
    m_shortcutTask = fdn::spawn(
        fdn::mainExecutor(),
        [self = QPointer(this), stream, service = m_dictationService](std::stop_token token) -> QCoro::Task<void> {
            while (auto event = co_await stream->next(token)) {
                if (token.stop_requested() || !self)
                    co_return;
                if (!self->matchesCurrentShortcut(*event))
                    continue;
                switch (event->action.kind()) {
                case ShortcutAction::Kind::holdStarted: {
                    // The next event waits until the dictation has started.
                    const std::optional<QString> application = self->beginHold();
                    if (application)
                        co_await service->startDictation(*application);
                    break;
                }
                case ShortcutAction::Kind::holdEnded:
                    self->endHold();
                    break;
                case ShortcutAction::Kind::tap:
                case ShortcutAction::Kind::doubleTap:
                    break;
                }
            }
        });
}

std::optional<QString> ViewModel::beginHold()
{
    if (m_stage != DemoStage::demo || !m_isFieldFocused || m_isRecording || m_showMicPermissionError)
        return std::nullopt;
    m_idleTimerTask.cancel();
    setShowIdleKeyboardHint(false);
    if (m_stopTask) {
        cancelStopTask();
        m_dictationService->cancelDictation();
    }
    setIsRecording(true);
    setIsProcessing(false);
    m_holdStartTime = m_clock->wallNow();
    setDisplayedText(QString());
    setFailureText(QString());
    return demoApplicationName(m_currentDemo);
}

void ViewModel::endHold()
{
    if (!m_isRecording)
        return;
    const QDateTime now = m_clock->wallNow();
    const QDateTime start = m_holdStartTime.value_or(now);
    m_holdStartTime.reset();
    if (start.msecsTo(now) < minimumHold.count()) {
        setIsRecording(false);
        m_dictationService->cancelDictation();
        startIdleTimer();
        return;
    }
    setIsRecording(false);
    setIsProcessing(true);
    startStopTask();
}

void ViewModel::startStopTask()
{
    m_stopTask = fdn::spawn(fdn::mainExecutor(),
                            [self = QPointer(this), service = m_dictationService,
                             clock = m_clock](std::stop_token token) -> QCoro::Task<void> {
                                const fdn::ContinuousInstant start = clock->continuousNow();
                                const QString text = co_await service->stopDictation();
                                if (token.stop_requested() || !self)
                                    co_return;
                                co_await sleepUnlessCancelled(clock, processingFloor - (clock->continuousNow() - start),
                                                              token);
                                if (token.stop_requested() || !self)
                                    co_return;
                                self->m_stopTask.reset();
                                self->finishProcessing(text);
                            });
}

void ViewModel::finishProcessing(const QString& text)
{
    setIsProcessing(false);
    if (!text.isEmpty())
        setDisplayedText(text);
    if (!m_displayedText.isEmpty()) {
        m_analytics.track(QStringLiteral("Text Inserted"),
                          {{QStringLiteral("is_onboarding"), QStringLiteral("true")},
                           {QStringLiteral("demo_app"), demoApplicationName(m_currentDemo)}});
    } else {
        startIdleTimer();
    }
}

void ViewModel::cancelStopTask()
{
    if (!m_stopTask)
        return;
    m_stopTask->cancel();
    m_stopTask.reset();
}

// The dictation's states and levels ------------------------------------------------------------

void ViewModel::startStateLoop()
{
    m_stateTask.cancel();
    m_stateTask = fdn::followWhileAlive(fdn::mainExecutor(), QPointer(this), m_dictationService->states(),
                                        [](ViewModel& self, const OnboardingDictationState& state) {
        self.handleState(state);
    });
}

void ViewModel::handleState(const OnboardingDictationState& state)
{
    if (const auto* succeeded = std::get_if<OnboardingDictationState::Succeeded>(&state.value)) {
        if (succeeded->transcription.isEmpty())
            return;
        setDisplayedText(succeeded->transcription);
        setIsProcessing(false);
    } else if (const auto* failed = std::get_if<OnboardingDictationState::Failed>(&state.value)) {
        // The message is the service's; the demo tells it and waits for the next hold.
        setFailureText(failed->message);
        setIsRecording(false);
        setIsProcessing(false);
        startIdleTimer();
    } else if (std::holds_alternative<OnboardingDictationState::PermissionDenied>(state.value)) {
        presentMicPermissionError();
    }
}

void ViewModel::startAudioLevelLoop()
{
    m_audioLevelTask.cancel();
    m_audioLevelTask = fdn::followWhileAlive(fdn::mainExecutor(), QPointer(this), m_dictationService->audioLevels(),
                                             [](ViewModel& self, float level) {
        self.setAudioLevel(self.m_isRecording ? level : 0.0F);
    });
}

// Moving through the demo ----------------------------------------------------------------------

void ViewModel::trackButton(const QString& name, bool withStep)
{
    AnalyticsProperties properties{{QStringLiteral("button_name"), name}};
    if (withStep)
        properties.insert(QStringLiteral("demo_step"), rawValue(m_currentDemo));
    m_analytics.track(OnboardingAnalyticEvent::onboarding_button_clicked, properties);
}

void ViewModel::trackRefusedAdvance(const QString& reason)
{
    m_analytics.track(OnboardingAnalyticEvent::onboarding_button_clicked,
                      {{QStringLiteral("button_name"), QStringLiteral("advance")},
                       {QStringLiteral("suppressed_reason"), reason},
                       {QStringLiteral("demo_step"), rawValue(m_currentDemo)}});
}

void ViewModel::advance()
{
    const fdn::ContinuousInstant now = m_clock->continuousNow();
    if (m_lastAdvanceAt && now - *m_lastAdvanceAt < advanceCooldown) {
        trackRefusedAdvance(QStringLiteral("repeat_within_cooldown"));
        return;
    }
    m_lastAdvanceAt = now;

    if (m_stage == DemoStage::transition) {
        trackButton(QStringLiteral("start_demo"), false);
        setCurrentDemo(DemoStep::slack);
        setDisplayedText(QString());
        setIsRecording(false);
        setIsProcessing(false);
        setIsFieldFocused(false);
        setStage(DemoStage::demo);
        startPromptTimer();
        return;
    }
    if (m_currentDemo == DemoStep::slack) {
        trackButton(QStringLiteral("advance_demo"));
        switchWindow(DemoStep::email);
        return;
    }
    if (m_isFinished) {
        trackRefusedAdvance(QStringLiteral("already_finished"));
        return;
    }
    m_analytics.track(OnboardingAnalyticEvent::onboarding_screen_result,
                      {{QStringLiteral("result"), QStringLiteral("demo_completed")},
                       {QStringLiteral("demo_step"), rawValue(DemoStep::email)}});
    m_isFinished = true;
    abortActiveDictation();
    m_shortcutTask.cancel();
    m_stateTask.cancel();
    if (m_stopTask)
        m_stopTask->cancel();
    if (m_onFinish)
        m_onFinish(NodeFinishResult{});
}

void ViewModel::switchWindow(DemoStep step)
{
    abortActiveDictation();
    setIsFieldFocused(false);
    setCurrentDemo(step);
    setDisplayedText(QString());
    setFailureText(QString());
    startPromptTimer();
}

void ViewModel::goBack()
{
    switchWindow(DemoStep::slack);
}

void ViewModel::focusField()
{
    if (m_stage != DemoStage::demo || m_isFieldFocused)
        return;
    trackButton(QStringLiteral("focus_demo_field"));
    m_promptTimerTask.cancel();
    setShouldWiggleField(false);
    setShowPromptTooltip(false);
    setIsFieldFocused(true);
    startIdleTimer();
}

void ViewModel::abortActiveDictation()
{
    if (!m_isRecording && !m_stopTask)
        return;
    cancelStopTask();
    m_dictationService->cancelDictation();
    setIsRecording(false);
    setIsProcessing(false);
    m_holdStartTime.reset();
}

// Hints ----------------------------------------------------------------------------------------

void ViewModel::startPromptTimer()
{
    m_promptTimerTask.cancel();
    setShouldWiggleField(false);
    setShowPromptTooltip(false);
    m_promptTimerTask = fdn::spawn(
        fdn::mainExecutor(), [self = QPointer(this), clock = m_clock](std::stop_token token) -> QCoro::Task<void> {
            co_await sleepUnlessCancelled(clock, wiggleDelay, token);
            if (token.stop_requested() || !self || self->inputState() != DemoInputState::prompt)
                co_return;
            self->setShouldWiggleField(true);
            co_await sleepUnlessCancelled(clock, tooltipDelay - wiggleDelay, token);
            if (token.stop_requested() || !self || self->inputState() != DemoInputState::prompt)
                co_return;
            self->setShowPromptTooltip(true);
        });
}

void ViewModel::startIdleTimer()
{
    m_idleTimerTask.cancel();
    setShowIdleKeyboardHint(false);
    m_idleTimerTask = fdn::spawn(fdn::mainExecutor(),
                                 [self = QPointer(this), clock = m_clock](std::stop_token token) -> QCoro::Task<void> {
                                     co_await sleepUnlessCancelled(clock, idleHintDelay, token);
                                     if (token.stop_requested() || !self || self->inputState() != DemoInputState::idle)
                                         co_return;
                                     self->setShowIdleKeyboardHint(true);
                                 });
}

void ViewModel::resumeIdleHintTimer()
{
    if (m_stage == DemoStage::demo && m_isFieldFocused && !m_isRecording)
        startIdleTimer();
}

void ViewModel::dismissIdleKeyboardHint()
{
    setShowIdleKeyboardHint(false);
}

// The microphone -------------------------------------------------------------------------------

void ViewModel::presentMicPermissionError()
{
    cancelStopTask();
    m_holdStartTime.reset();
    m_promptTimerTask.cancel();
    m_idleTimerTask.cancel();
    setIsRecording(false);
    setIsProcessing(false);
    setShowIdleKeyboardHint(false);
    setShowPromptTooltip(false);
    setShowMicPermissionError(true);
}

void ViewModel::dismissMicPermissionError()
{
    if (!m_showMicPermissionError)
        return;
    setShowMicPermissionError(false);
    if (m_isFieldFocused)
        startIdleTimer();
    else
        startPromptTimer();
}

void ViewModel::grantMicrophonePermission()
{
    trackButton(QStringLiteral("grant_mic_permission"));
    m_openMicrophoneSettings();
}

} // namespace OnboardingFlow
