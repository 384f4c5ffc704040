#include "DictationFlow/dictation_pill_view_state.h"

#include "DictationFlow/dictation_flow_strings.h"
#include "DictationFlow/dictation_setting_value_types.h"

#include "Foundation/raw_value.h"

#include <QVariantList>

namespace DictationFlow {

constexpr std::array<std::string_view, 7> fdnRawValues(const PillVisualState*)
{
    return {"inactive", "hoveredLogo", "hoveredTooltip", "talking", "processing", "cancelled", "dragging"};
}

constexpr std::array<std::string_view, 5> fdnRawValues(const DictationMicrophoneWarning*)
{
    return {"clamshellModeBuiltInMicrophone", "mutedInputDevice", "savedMicrophoneUnavailable",
            "microphonePermissionDenied", "noInputDeviceAvailable"};
}

namespace {

using Callback = DictationPillViewModel::Callback;

QString tableText(const char* key)
{
    return dictationString(QLatin1String(key));
}

// The table's text, or `fallback` when the table lacks the key.
QString tableText(const char* key, const char* fallback)
{
    const QString text = tableText(key);
    return text == QLatin1String(key) ? QString::fromUtf8(fallback) : text;
}

bool isEducationIdle(const DictationPillViewModel& model)
{
    return model.educationMode() && model.dictationState().isIdle();
}

PillTooltipContent popover(const char* key, const char* identifier)
{
    return {QStringLiteral("popover"), tableText(key), TooltipSeverity::info, {}, QLatin1String(identifier), {}};
}

PillTooltipContent actionable(QString message, TooltipSeverity severity, QString buttonTitle, Callback action,
                              const char* identifier)
{
    return {QStringLiteral("actionableError"),
            std::move(message),
            severity,
            std::move(buttonTitle),
            QLatin1String(identifier),
            action};
}

PillTooltipContent contentFor(const DictationPillViewModel& model, const DictationTooltip& tooltip)
{
    switch (tooltip.tooltipCase()) {
    case DictationTooltip::Case::instruction:
        return {QStringLiteral("instruction"), {}, TooltipSeverity::info, {}, {}, {}};
    case DictationTooltip::Case::silence:
        return popover("dictation.pill.tooltip.silence", "dictation.pill.tooltip.silence");
    case DictationTooltip::Case::noSpeech:
        return {QStringLiteral("noSpeech"),
                tableText("dictation.pill.tooltip.noSpeech"),
                TooltipSeverity::info,
                tableText("dictation.pill.tooltip.noSpeech.tryAgain"),
                QStringLiteral("dictation.pill.tooltip.noSpeech"),
                Callback::onTryAgain};
    case DictationTooltip::Case::clipboardFallback:
        // What the clipboard held is one step away: the text stays on Home.
        return actionable(tableText("dictation.pill.tooltip.clipboard"), TooltipSeverity::info,
                          tableText("dictation.pill.tooltip.clipboard.restore"), Callback::onRestoreClipboard,
                          "dictation.pill.tooltip.clipboard");
    case DictationTooltip::Case::clipboardNotGivenBack:
        // Nothing of the user's is lost: their contents wait for another try.
        return actionable(tableText("dictation.pill.tooltip.clipboardNotGivenBack"), TooltipSeverity::error,
                          tableText("dictation.pill.tooltip.clipboard.restore"), Callback::onRestoreClipboard,
                          "dictation.pill.tooltip.clipboardNotGivenBack");
    case DictationTooltip::Case::secureInputBlocked: {
        PillTooltipContent content = popover("", "dictation.pill.tooltip.secureInputBlocked");
        content.text = secureInputMessage(tooltip.secureInputCause().value_or(SecureInputCause::ambiguous));
        return content;
    }
    case DictationTooltip::Case::microphoneDisconnected:
        return popover("dictation.pill.tooltip.micDisconnected", "dictation.pill.tooltip.micDisconnected");
    case DictationTooltip::Case::noMicSignal:
        return popover("dictation.pill.tooltip.noMicSignal", "dictation.pill.tooltip.noMicSignal");
    case DictationTooltip::Case::error: {
        const DictationError error = tooltip.dictationError().value_or(DictationError::startFailed);
        PillTooltipContent content{QStringLiteral("error"), message(error), severity(error), {}, {}, {}};
        if (model.showsReportProblem(error)) {
            content.buttonTitle = tableText("dictation.pill.reportProblem");
            content.action = Callback::onReportProblem;
        }
        return content;
    }
    case DictationTooltip::Case::noMicrophoneAvailable:
        return actionable(tableText("dictation.error.noMicrophone"), TooltipSeverity::error,
                          tableText("dictation.pill.openSettings"), Callback::onOpenSoundSettings,
                          "dictation.pill.tooltip.noMicrophone");
    case DictationTooltip::Case::offlineModelNotAvailable:
        return actionable(tableText("dictation.error.offlineModelNotAvailable"), TooltipSeverity::error,
                          tableText("dictation.pill.downloadVorelaOnDevice"), Callback::onOpenSpeechModelSettings,
                          "dictation.pill.tooltip.offlineModel");
    case DictationTooltip::Case::speechRecognitionPermissionDenied:
        return actionable(
            tableText("dictation.error.speechRecognitionPermissionDenied",
                      "Speech Recognition access is off. Turn it on to use on-device dictation."),
            TooltipSeverity::error, tableText("dictation.pill.openSpeechRecognitionSettings", "Open Settings"),
            Callback::onOpenSpeechRecognitionSettings, "dictation.pill.tooltip.speechRecognitionPermission");
    case DictationTooltip::Case::retryTranscription:
        return actionable(tableText("dictation.pill.tooltip.retryTranscription.title"), TooltipSeverity::info,
                          tableText("dictation.pill.retry"), Callback::onRetryTranscription,
                          "dictation.pill.tooltip.retryTranscription");
    case DictationTooltip::Case::notKept:
        return {QStringLiteral("error"),
                message(tooltip.notKeptPart().value_or(DictationNotKept{})),
                TooltipSeverity::error,
                {},
                QStringLiteral("dictation.pill.tooltip.notKept"),
                {}};
    case DictationTooltip::Case::partialText:
        return popover("dictation.pill.tooltip.partialText", "dictation.pill.tooltip.partialText");
    case DictationTooltip::Case::copyOffer:
        break;
    }
    return {QStringLiteral("copyOffer"),
            tableText("dictation.pill.dictationFinished"),
            TooltipSeverity::info,
            tableText("dictation.pill.copyText"),
            {},
            Callback::onCopyText};
}

struct WarningCard
{
    DictationMicrophoneWarning warning;
    const char* badgeKey;
    const char* badgeIcon;
    const char* badgeStyle;
    const char* titleKey;
    const char* messageKey;
    const char* actionID;
    const char* actionKey;
};

constexpr char headsUp[] = "dictation.pill.microphoneWarning.headsUpLabel";
constexpr char bubble[] = "exclamationmark.bubble";
constexpr char selectAction[] = "dictation.pill.microphoneWarning.selectAction";

constexpr WarningCard warningCards[] = {
    {DictationMicrophoneWarning::clamshellModeBuiltInMicrophone, headsUp, bubble, "neutral",
     "dictation.pill.microphoneWarning.clamshell.title", "dictation.pill.microphoneWarning.clamshell.message",
     "select_microphone", selectAction},
    {DictationMicrophoneWarning::mutedInputDevice, headsUp, bubble, "neutral",
     "dictation.pill.microphoneWarning.muted.title", "dictation.pill.microphoneWarning.muted.message",
     "select_microphone", selectAction},
    {DictationMicrophoneWarning::savedMicrophoneUnavailable, headsUp, bubble, "neutral",
     "dictation.pill.microphoneWarning.savedUnavailable.title",
     "dictation.pill.microphoneWarning.savedUnavailable.message", "select_microphone", selectAction},
    {DictationMicrophoneWarning::microphonePermissionDenied, "dictation.pill.microphoneWarning.actionRequiredLabel",
     "exclamationmark.triangle.fill", "error", "dictation.pill.microphoneWarning.permissionDenied.title",
     "dictation.pill.microphoneWarning.permissionDenied.message", "grant_permission",
     "dictation.pill.microphoneWarning.permissionDenied.grantAction"},
    {DictationMicrophoneWarning::noInputDeviceAvailable, headsUp, bubble, "neutral",
     "dictation.pill.microphoneWarning.noInputDevice.title", "dictation.pill.microphoneWarning.noInputDevice.message",
     "open_sound_input_settings", "dictation.pill.microphoneWarning.openSoundInputAction"},
};

} // namespace

QString secureInputMessage(SecureInputCause cause)
{
    switch (cause) {
    case SecureInputCause::focusedFieldIsSecure:
        return tableText("dictation.pill.tooltip.secureInputBlocked");
    case SecureInputCause::elsewhereOnSystem:
        return tableText("dictation.pill.tooltip.secureInputBlocked.elsewhere");
    case SecureInputCause::handsFreeUndeliverable:
        return tableText("dictation.pill.tooltip.secureInputBlocked.handsFreeUndeliverable");
    case SecureInputCause::ambiguous:
        break;
    }
    return tableText("dictation.pill.tooltip.secureInputBlocked.ambiguous");
}

PillNoticeText pillNoticeText(const DictationPillViewModel& model, const DictationTooltip& tooltip)
{
    const PillTooltipContent content = contentFor(model, tooltip);
    PillNoticeText notice{content.text, {}, {}};
    if (content.action)
        notice.button = PillNoticeButton{content.buttonTitle, *content.action};
    if (tooltip.tooltipCase() == DictationTooltip::Case::copyOffer)
        notice.body = tableText("dictation.notice.notCopied");
    return notice;
}

PillTooltipContent pillTooltipContent(const DictationPillViewModel& model)
{
    if (isEducationIdle(model))
        return {};
    if (model.visualState() == PillVisualState::cancelled)
        return {QStringLiteral("cancelled"),
                tableText("dictation.pill.cancelled"),
                TooltipSeverity::info,
                tableText("dictation.pill.undo"),
                {},
                Callback::onUndo};
    if (const auto& tooltip = model.currentTooltip())
        return contentFor(model, *tooltip);
    return {};
}

QString pillContentKind(const DictationPillViewModel& model)
{
    if (isEducationIdle(model))
        return QStringLiteral("wave");
    switch (model.visualState()) {
    case PillVisualState::hoveredLogo:
    case PillVisualState::hoveredTooltip:
        return QStringLiteral("mic");
    case PillVisualState::dragging:
        return QStringLiteral("drag");
    case PillVisualState::talking:
        return model.isHandsFree() ? QStringLiteral("handsFree") : QStringLiteral("hold");
    case PillVisualState::processing:
        return QStringLiteral("processing");
    case PillVisualState::inactive:
    case PillVisualState::cancelled:
        break;
    }
    return {};
}

QSizeF pillBodySize(const DictationPillViewModel& model)
{
    return isEducationIdle(model) ? QSizeF(88, 28) : model.bodySize();
}

qreal pillContentOpacity(const DictationPillViewModel& model, bool isExpanded)
{
    if (isEducationIdle(model))
        return 1;
    switch (model.visualState()) {
    case PillVisualState::inactive:
        return 0;
    case PillVisualState::dragging:
        return 1;
    default:
        return isExpanded ? 1 : 0;
    }
}

QVariantMap microphoneWarningCardContent(DictationMicrophoneWarning warning)
{
    for (const WarningCard& card : warningCards) {
        if (card.warning != warning)
            continue;
        return {
            {QStringLiteral("badge"),
             QVariantMap{
                 {QStringLiteral("text"), tableText(card.badgeKey)},
                 {QStringLiteral("icon"), QVariantMap{{QStringLiteral("system"), QLatin1String(card.badgeIcon)}}},
                 {QStringLiteral("style"), QLatin1String(card.badgeStyle)}}},
            {QStringLiteral("title"), tableText(card.titleKey)},
            {QStringLiteral("body"), tableText(card.messageKey)},
            {QStringLiteral("primaryAction"),
             QVariantMap{{QStringLiteral("id"), QLatin1String(card.actionID)},
                         {QStringLiteral("label"), tableText(card.actionKey)}}},
            {QStringLiteral("isDismissible"), true},
        };
    }
    return {};
}

DictationPillViewState::DictationPillViewState(QObject* parent) : QObject(parent) {}

DictationPillViewState::~DictationPillViewState()
{
    m_expansionTask.cancel();
}

void DictationPillViewState::setViewModel(DictationPillViewModel* model)
{
    if (model == m_model)
        return;
    m_expansionTask.cancel();
    m_expansionTask = {};
    for (const auto& connection : m_inputConnections)
        disconnect(connection);
    m_inputConnections.clear();
    m_model = model;
    m_isExpanded = false;
    if (model) {
        m_visualState = model->visualState();
        m_inputConnections.push_back(connect(model, &DictationPillViewModel::visualStateChanged, this, [this] {
            const PillVisualState before = m_visualState;
            m_visualState = m_model->visualState();
            handleVisualStateChange(before, m_visualState);
        }));
        for (auto signal :
             {&DictationPillViewModel::dictationStateChanged, &DictationPillViewModel::activationModeChanged,
              &DictationPillViewModel::audioLevelChanged, &DictationPillViewModel::isCaptureLiveChanged,
              &DictationPillViewModel::educationModeChanged, &DictationPillViewModel::currentTooltipChanged,
              &DictationPillViewModel::canReportProblemChanged})
            m_inputConnections.push_back(connect(model, signal, this, &DictationPillViewState::refresh));
    }
    Q_EMIT viewModelChanged();
    refresh();
    Q_EMIT lookChanged();
    Q_EMIT levelChanged();
    Q_EMIT tooltipChanged();
}

void DictationPillViewState::refresh()
{
    QSizeF body = PillLayout::size(PillVisualState::inactive, true);
    QString content;
    double level = 0;
    bool connecting = false;
    PillTooltipContent tooltip;
    if (m_model) {
        body = pillBodySize(*m_model);
        content = pillContentKind(*m_model);
        if (m_visualState == PillVisualState::talking && content != QLatin1String("wave")) {
            connecting = !m_model->isCaptureLive();
            level = connecting ? 0 : m_model->audioLevel();
        }
        tooltip = pillTooltipContent(*m_model);
    }
    // NaN never equals itself: a NaN level always counts as a change.
    const bool lookDiffers = body != m_body || content != m_content;
    const bool levelDiffers = !(level == m_waveLevel) || connecting != m_waveConnecting;
    const bool tooltipDiffers = !(tooltip == m_tooltip);
    m_body = body;
    m_content = content;
    m_waveLevel = level;
    m_waveConnecting = connecting;
    m_tooltip = tooltip;
    if (lookDiffers)
        Q_EMIT lookChanged();
    if (levelDiffers)
        Q_EMIT levelChanged();
    if (tooltipDiffers)
        Q_EMIT tooltipChanged();
}

void DictationPillViewState::handleVisualStateChange(PillVisualState from, PillVisualState to)
{
    m_expansionTask.cancel();
    m_expansionTask = {};
    const bool wasInactive = from == PillVisualState::inactive;
    if (to == PillVisualState::inactive) {
        if (!wasInactive)
            setExpanded(false, false);
    } else if (!wasInactive) {
        setExpanded(true, true);
    } else if (m_model) {
        setExpanded(false, true);
        m_expansionTask = fdn::spawn([self = QPointer(this), model = m_model,
                                      &clock = m_model->clock()](std::stop_token token) -> QCoro::Task<void> {
            co_await clock.sleepContinuous(revealDelay, token);
            if (token.stop_requested() || !self)
                co_return;
            if (model && model->visualState() == PillVisualState::inactive)
                co_return;
            self->setExpanded(true, true);
        });
    }
    refresh();
    Q_EMIT lookChanged();
    run(Callback::onVisualStateChanged);
}

void DictationPillViewState::setExpanded(bool expanded, bool animated)
{
    if (expanded == m_isExpanded && animated == m_animatesExpansion)
        return;
    m_isExpanded = expanded;
    m_animatesExpansion = animated;
    Q_EMIT lookChanged();
}

QString DictationPillViewState::visualStateName() const
{
    return fdn::rawValue(m_visualState);
}

QString DictationPillViewState::stateWord() const
{
    return identifierName(m_visualState);
}

bool DictationPillViewState::takesClicks() const
{
    return m_visualState != PillVisualState::talking && m_visualState != PillVisualState::processing
        && m_visualState != PillVisualState::dragging;
}

qreal DictationPillViewState::contentOpacity() const
{
    return m_model ? pillContentOpacity(*m_model, m_isExpanded) : 0;
}

QString DictationPillViewState::tooltipSeverity() const
{
    return m_tooltip.severity == TooltipSeverity::error ? QStringLiteral("error") : QStringLiteral("info");
}

void DictationPillViewState::run(Callback which) const
{
    if (m_model)
        m_model->run(which);
}

void DictationPillViewState::micTap()
{
    if (takesClicks())
        run(Callback::onMicTap);
}

void DictationPillViewState::cancel()
{
    if (m_content == QLatin1String("handsFree"))
        run(Callback::onCancel);
}

void DictationPillViewState::accept()
{
    if (m_content == QLatin1String("handsFree"))
        run(Callback::onStop);
}

void DictationPillViewState::tooltipAction()
{
    if (m_tooltip.action)
        run(*m_tooltip.action);
}

void DictationPillViewState::dragChanged(qreal width, qreal height)
{
    if (m_model && m_model->canDrag())
        m_model->dragChanged(QSizeF(width, height));
}

QString DictationFlowTexts::text(const QString& key) const
{
    return dictationString(key);
}

QVariantMap DictationFlowTexts::microphoneWarningCard(const QString& warning) const
{
    const auto value = fdn::fromRawValue<DictationMicrophoneWarning>(warning);
    return value ? microphoneWarningCardContent(*value) : QVariantMap{};
}

} // namespace DictationFlow
