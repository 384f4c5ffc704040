#include "Dictation/dictation_state.h"

namespace vorela {

QString rawValue(DictationActivationMode mode)
{
    return mode == DictationActivationMode::hold ? QStringLiteral("hold") : QStringLiteral("handsFree");
}

QString rawValue(DictationTrigger trigger)
{
    return trigger == DictationTrigger::click ? QStringLiteral("click") : QStringLiteral("hotkey");
}

QString rawValue(DictationStopMethod method)
{
    switch (method) {
    case DictationStopMethod::stopButton:
        return QStringLiteral("stopButton");
    case DictationStopMethod::shortcut:
        return QStringLiteral("shortcut");
    case DictationStopMethod::undo:
        return QStringLiteral("undo");
    case DictationStopMethod::cancel:
        break;
    }
    return QStringLiteral("cancel");
}

QString rawValue(DictationError error)
{
    switch (error) {
    case DictationError::permissionDenied:
        return QStringLiteral("permissionDenied");
    case DictationError::noMicrophoneAvailable:
        return QStringLiteral("noMicrophoneAvailable");
    case DictationError::startFailed:
        return QStringLiteral("startFailed");
    case DictationError::transcriptionFailed:
        return QStringLiteral("transcriptionFailed");
    case DictationError::offlineModelNotAvailable:
        return QStringLiteral("offlineModelNotAvailable");
    case DictationError::speechRecognitionPermissionDenied:
        return QStringLiteral("speechRecognitionPermissionDenied");
    case DictationError::noMicSignal:
        return QStringLiteral("noMicSignal");
    case DictationError::networkUnavailable:
        return QStringLiteral("networkUnavailable");
    case DictationError::microphoneInterrupted:
        break;
    }
    return QStringLiteral("microphoneInterrupted");
}

QString qualifiedName(DictationError error)
{
    return QStringLiteral("DictationFlow.DictationError.") + rawValue(error);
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

} // namespace vorela
