#include "DictationFlow/dictation_pill_view_model.h"

#include "DictationFlow/dictation_flow_strings.h"

#include <QPointer>

namespace DictationFlow {

namespace {

QString tableText(const char* key)
{
    return dictationString(QLatin1String(key));
}

std::optional<std::chrono::seconds> dismissDelay(const DictationTooltip& tooltip)
{
    switch (tooltip.tooltipCase()) {
    case DictationTooltip::Case::error:
    case DictationTooltip::Case::notKept:
    case DictationTooltip::Case::partialText:
        return DictationPillViewModel::errorDismissDelay;
    case DictationTooltip::Case::noMicrophoneAvailable:
    case DictationTooltip::Case::offlineModelNotAvailable:
    case DictationTooltip::Case::speechRecognitionPermissionDenied:
    case DictationTooltip::Case::retryTranscription:
    case DictationTooltip::Case::clipboardNotGivenBack:
        return DictationPillViewModel::actionableDismissDelay;
    case DictationTooltip::Case::secureInputBlocked:
    case DictationTooltip::Case::instruction:
    case DictationTooltip::Case::silence:
    case DictationTooltip::Case::noSpeech:
    case DictationTooltip::Case::clipboardFallback:
    case DictationTooltip::Case::microphoneDisconnected:
    case DictationTooltip::Case::noMicSignal:
    case DictationTooltip::Case::copyOffer:
        break;
    }
    return std::nullopt;
}

bool isInstruction(const std::optional<DictationTooltip>& tooltip)
{
    return tooltip && tooltip->tooltipCase() == DictationTooltip::Case::instruction;
}

// Sets `field` and emits when the value differs.
template<typename T, typename Signal>
void assign(DictationPillViewModel* model, T& field, const T& value, Signal signal)
{
    if (field == value)
        return;
    field = value;
    Q_EMIT(model->*signal)();
}

} // namespace

DictationPillViewModel::DictationPillViewModel(fdn::Clock& clock, QObject* parent)
    : QObject(parent)
    , m_clock(clock)
    , m_instructionPrefix(tableText("dictation.pill.instruction.prefix"))
    , m_instructionSuffix(tableText("dictation.pill.instruction.suffix"))
{
}

DictationPillViewModel::~DictationPillViewModel()
{
    // The tasks hold the view model weakly; stopping them also spares their sleeps.
    cancelPendingTasks();
}

PillVisualState DictationPillViewModel::visualState() const
{
    if (m_isDragging)
        return PillVisualState::dragging;
    switch (m_dictationState.stateCase()) {
    case DictationState::Case::recording:
        return PillVisualState::talking;
    case DictationState::Case::transcribing:
    case DictationState::Case::inserting:
        return PillVisualState::processing;
    case DictationState::Case::cancelled:
        return PillVisualState::cancelled;
    case DictationState::Case::idle:
        break;
    }
    if (isInstruction(m_currentTooltip))
        return PillVisualState::hoveredTooltip;
    return m_isHovering ? PillVisualState::hoveredLogo : PillVisualState::inactive;
}

void DictationPillViewModel::notifyLook(PillVisualState before)
{
    if (visualState() != before)
        Q_EMIT visualStateChanged();
}

void DictationPillViewModel::setDictationState(const DictationState& state)
{
    if (state == m_dictationState)
        return;
    const PillVisualState before = visualState();
    m_dictationState = state;
    Q_EMIT dictationStateChanged();
    if (!state.isIdle())
        cancelInstructionTask();
    notifyLook(before);
}

void DictationPillViewModel::setActivationMode(DictationActivationMode mode)
{
    assign(this, m_activationMode, mode, &DictationPillViewModel::activationModeChanged);
}

void DictationPillViewModel::setAudioLevel(float level)
{
    // A NaN never equals anything, so it always notifies.
    if (level == m_audioLevel)
        return;
    m_audioLevel = level;
    Q_EMIT audioLevelChanged();
}

void DictationPillViewModel::setCaptureLive(bool live)
{
    assign(this, m_isCaptureLive, live, &DictationPillViewModel::isCaptureLiveChanged);
}

void DictationPillViewModel::setAccessibilityGranted(bool granted)
{
    assign(this, m_accessibilityGranted, granted, &DictationPillViewModel::accessibilityGrantedChanged);
    if (granted)
        return;
    cancelInstructionTask();
    if (isInstruction(m_currentTooltip))
        setCurrentTooltip(std::nullopt);
}

void DictationPillViewModel::setInstructionPrefix(const QString& text)
{
    assign(this, m_instructionPrefix, text, &DictationPillViewModel::instructionPrefixChanged);
}

void DictationPillViewModel::setInstructionShortcutKeys(const QStringList& keys)
{
    assign(this, m_instructionShortcutKeys, keys, &DictationPillViewModel::instructionShortcutKeysChanged);
}

void DictationPillViewModel::setInstructionSuffix(const QString& text)
{
    assign(this, m_instructionSuffix, text, &DictationPillViewModel::instructionSuffixChanged);
}

void DictationPillViewModel::setHovering(bool hovering)
{
    const PillVisualState before = visualState();
    assign(this, m_isHovering, hovering, &DictationPillViewModel::isHoveringChanged);
    notifyLook(before);
}

void DictationPillViewModel::setCurrentTooltip(const std::optional<DictationTooltip>& tooltip)
{
    m_errorDismissTask.cancel();
    m_errorDismissTask = {};
    if (tooltip == m_currentTooltip)
        return;
    const PillVisualState before = visualState();
    m_currentTooltip = tooltip;
    Q_EMIT currentTooltipChanged();
    run(Callback::onCurrentTooltipChanged);
    notifyLook(before);
}

void DictationPillViewModel::setCanReportProblem(bool can)
{
    assign(this, m_canReportProblem, can, &DictationPillViewModel::canReportProblemChanged);
}

void DictationPillViewModel::setDragging(bool dragging)
{
    const PillVisualState before = visualState();
    assign(this, m_isDragging, dragging, &DictationPillViewModel::isDraggingChanged);
    notifyLook(before);
}

void DictationPillViewModel::setEducationMode(bool on)
{
    assign(this, m_educationMode, on, &DictationPillViewModel::educationModeChanged);
}

void DictationPillViewModel::setCallback(Callback which, std::function<void()> callback)
{
    m_callbacks[static_cast<std::size_t>(which)] = std::move(callback);
    Q_EMIT callbackChanged(which);
}

void DictationPillViewModel::run(Callback which) const
{
    // A copy: the callback may replace itself.
    if (auto callback = m_callbacks[static_cast<std::size_t>(which)])
        callback();
}

void DictationPillViewModel::setOnDragBegan(std::function<void(QSizeF)> callback)
{
    m_onDragBegan = std::move(callback);
    Q_EMIT onDragBeganChanged();
}

void DictationPillViewModel::presentTooltip(const std::optional<DictationTooltip>& tooltip)
{
    if (tooltip == m_currentTooltip)
        return;
    setCurrentTooltip(tooltip);
    if (!tooltip)
        return;
    const auto delay = dismissDelay(*tooltip);
    if (!delay)
        return;
    m_errorDismissTask = fdn::spawn(
        [self = QPointer(this), &clock = m_clock, delay = *delay](std::stop_token token) -> QCoro::Task<void> {
            co_await clock.sleepContinuous(delay, token);
            if (!token.stop_requested() && self)
                self->setCurrentTooltip(std::nullopt);
        });
}

void DictationPillViewModel::hoverBegan()
{
    if (m_currentTooltip || !m_accessibilityGranted)
        return;
    m_tooltipTask.cancel();
    m_tooltipTask = fdn::spawn([self = QPointer(this), &clock = m_clock](std::stop_token token) -> QCoro::Task<void> {
        co_await clock.sleepContinuous(instructionDelay, token);
        if (token.stop_requested() || !self)
            co_return;
        if (self->m_isHovering && !self->m_currentTooltip)
            self->setCurrentTooltip(DictationTooltip::instruction());
    });
}

void DictationPillViewModel::cancelInstructionTask()
{
    m_tooltipTask.cancel();
    m_tooltipTask = {};
}

void DictationPillViewModel::cancelPendingTasks()
{
    m_errorDismissTask.cancel();
    m_errorDismissTask = {};
    cancelInstructionTask();
}

void DictationPillViewModel::dragChanged(QSizeF translation)
{
    if (m_isDragging || !m_dictationState.isIdle() || m_educationMode)
        return;
    cancelInstructionTask();
    setCurrentTooltip(std::nullopt);
    setDragging(true);
    if (auto began = m_onDragBegan)
        began(translation);
}

void DictationPillViewModel::endDrag()
{
    if (!m_isDragging)
        return;
    setDragging(false);
    run(Callback::onDragEnded);
}

} // namespace DictationFlow
