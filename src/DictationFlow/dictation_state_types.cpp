#include "DictationFlow/dictation_state_types.h"

#include "DictationFlow/dictation_flow_strings.h"

#include "Foundation/json.h"
#include "VRLDesignKit/semantic_colors.h"

namespace DictationFlow {

FDN_JSON_ENUM(SecureInputCause, focusedFieldIsSecure, elsewhereOnSystem, handsFreeUndeliverable, ambiguous)
FDN_JSON_ENUM(DictationActivationMode, hold, handsFree)
FDN_JSON_ENUM(DictationError, permissionDenied, noMicrophoneAvailable, startFailed, transcriptionFailed,
              offlineModelNotAvailable, speechRecognitionPermissionDenied, noMicSignal, networkUnavailable,
              microphoneInterrupted)
FDN_JSON_ENUM(DictationNotKept::What, history, recording, partOfRecording)

const VRLDesignKit::SemanticColor& color(TooltipSeverity severity)
{
    static const VRLDesignKit::SemanticColor& orange = *VRLDesignKit::semanticColor(u"commonOrange");
    static const VRLDesignKit::SemanticColor& white = *VRLDesignKit::semanticColor(u"commonAlwaysWhite");
    return severity == TooltipSeverity::error ? orange : white;
}

QString iconName(TooltipSeverity severity)
{
    return severity == TooltipSeverity::error ? QStringLiteral("exclamationmark.triangle.fill")
                                              : QStringLiteral("info.circle.fill");
}

QString rawValue(SecureInputCause cause)
{
    return fdn::rawValue(cause);
}

std::optional<SecureInputCause> secureInputCauseFromRawValue(const QString& raw)
{
    return fdn::fromRawValue<SecureInputCause>(raw);
}

QString rawValue(DictationActivationMode mode)
{
    return fdn::rawValue(mode);
}

QString rawValue(DictationError error)
{
    return fdn::rawValue(error);
}

QString qualifiedName(DictationError error)
{
    return QStringLiteral("DictationFlow.DictationError.") + rawValue(error);
}

QString localisationKey(DictationError error)
{
    if (error == DictationError::noMicrophoneAvailable)
        return QStringLiteral("dictation.error.noMicrophone");
    return QStringLiteral("dictation.error.") + rawValue(error);
}

QString message(DictationError error)
{
    const QString key = localisationKey(error);
    const QString text = dictationString(key);
    if (text != key)
        return text;
    switch (error) {
    case DictationError::speechRecognitionPermissionDenied:
        return QStringLiteral("Speech Recognition access is off. Turn it on to use on-device dictation.");
    case DictationError::networkUnavailable:
        return QStringLiteral("No internet connection. Cloud dictation needs an active network \u2014 check your "
                              "connection or switch to on-device dictation.");
    default:
        return key;
    }
}

TooltipSeverity severity(DictationError error)
{
    return error == DictationError::noMicSignal ? TooltipSeverity::info : TooltipSeverity::error;
}

QString rawValue(DictationNotKept::What what)
{
    return fdn::rawValue(what);
}

QString localisationKey(const DictationNotKept& notKept)
{
    return QStringLiteral("dictation.pill.tooltip.notKept.") + rawValue(notKept.what)
        + (notKept.historyLater ? QStringLiteral(".historyLater") : QString())
        + (notKept.diskFull ? QStringLiteral(".diskFull") : QString());
}

QString message(const DictationNotKept& notKept)
{
    return dictationString(localisationKey(notKept));
}

QString DictationIdleContext::description() const
{
    switch (m_kind) {
    case Kind::error:
        return QStringLiteral("error(") + qualifiedName(m_error.value_or(DictationError::startFailed))
            + QLatin1Char(')');
    case Kind::clean:
        return QStringLiteral("clean");
    case Kind::micDisconnected:
        return QStringLiteral("micDisconnected");
    case Kind::clipboardFallback:
        return QStringLiteral("clipboardFallback");
    case Kind::secureInputBlocked:
        return QStringLiteral("secureInputBlocked");
    case Kind::copyOffer:
        return QStringLiteral("copyOffer");
    case Kind::notKept: {
        const DictationNotKept part = m_notKept.value_or(DictationNotKept{});
        return QStringLiteral("notKept(") + rawValue(part.what)
            + (part.historyLater ? QStringLiteral(", historyLater") : QString())
            + (part.diskFull ? QStringLiteral(", diskFull)") : QStringLiteral(")"));
    }
    case Kind::partialText:
        return QStringLiteral("partialText");
    case Kind::noSpeech:
        break;
    }
    return QStringLiteral("noSpeech");
}

QString DictationIdleContext::qualifiedDescription() const
{
    return QStringLiteral("DictationFlow.DictationState.IdleContext.") + description();
}

QString DictationState::description() const
{
    switch (m_case) {
    case Case::recording:
        return QStringLiteral("recording");
    case Case::transcribing:
        return QStringLiteral("transcribing");
    case Case::inserting:
        return QStringLiteral("inserting");
    case Case::cancelled:
        return QStringLiteral("cancelled");
    case Case::idle:
        break;
    }
    return QStringLiteral("idle(") + m_idleContext.qualifiedDescription() + QLatin1Char(')');
}

} // namespace DictationFlow
