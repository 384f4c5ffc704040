#pragma once
// How the service and its fallback engine read a session's failure.

#include "Dictation/Recognition/SpeechToText/stt_values.h"
#include "DictationSession/dictation_session_logger.h"

#include <exception>

namespace vorela {

// Every session throws STTError only; anything else is carried as a connection failure.
inline STTError sttErrorOf(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const STTError& error) {
        return error;
    } catch (...) {
        return STTError::connectionFailed(SessionErrorValue(std::current_exception()));
    }
}

// The permission and model errors that end on-device recognition for good.
inline bool isTerminalOfflineError(const STTError& error)
{
    switch (error.errorCase()) {
    case STTError::Case::offlineModelNotAvailable:
    case STTError::Case::speechRecognitionNotAuthorized:
    case STTError::Case::offlineRecognizerUnavailable:
        return true;
    default:
        return false;
    }
}

// The session-log metadata of a failure: its description and its type.
inline SessionLogMetadata sttErrorMetadata(const STTError& error)
{
    return {{QStringLiteral("error"), error.errorDescription()},
            {QStringLiteral("errorType"), QStringLiteral("STTError")}};
}

} // namespace vorela
