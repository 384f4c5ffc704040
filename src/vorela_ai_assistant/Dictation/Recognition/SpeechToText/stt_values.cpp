#include "Dictation/Recognition/SpeechToText/stt_values.h"

namespace vorela {

STTError::STTError(Case c, SessionErrorValue underlying, QString path, QString message)
    : m_case(c)
    , m_underlying(std::move(underlying))
    , m_path(std::move(path))
    , m_message(std::move(message))
    , m_what(errorDescription().toUtf8())
{
}

STTError STTError::connectionFailed(SessionErrorValue underlying)
{
    return STTError(Case::connectionFailed, std::move(underlying));
}

STTError STTError::transcriptionFailed(SessionErrorValue underlying)
{
    return STTError(Case::transcriptionFailed, std::move(underlying));
}

STTError STTError::authenticationFailed(SessionErrorValue underlying)
{
    return STTError(Case::authenticationFailed, std::move(underlying));
}

STTError STTError::audioReadFailed(QString path, SessionErrorValue underlying)
{
    return STTError(Case::audioReadFailed, std::move(underlying), std::move(path));
}

STTError STTError::modelLoadFailed(SessionErrorValue underlying)
{
    return STTError(Case::modelLoadFailed, std::move(underlying));
}

STTError STTError::encodingFailed(SessionErrorValue underlying)
{
    return STTError(Case::encodingFailed, std::move(underlying));
}

STTError STTError::serverError(QString message)
{
    return STTError(Case::serverError, {}, {}, std::move(message));
}

int STTError::code() const
{
    switch (m_case) {
    case Case::connectionFailed:
        return 0;
    case Case::transcriptionFailed:
        return 1;
    case Case::authenticationFailed:
        return 2;
    case Case::audioReadFailed:
        return 3;
    case Case::modelLoadFailed:
        return 4;
    case Case::encodingFailed:
        return 5;
    case Case::serverError:
        return 6;
    case Case::sessionNotStarted:
        return 7;
    case Case::sessionAlreadyStarted:
        return 8;
    case Case::sessionAlreadyFinished:
        return 9;
    case Case::offlineModelNotAvailable:
        return 10;
    case Case::timeout:
        return 11;
    case Case::speechRecognitionNotAuthorized:
        return 12;
    case Case::offlineRecognizerUnavailable:
        return 13;
    }
    return -1;
}

QString STTError::domain()
{
    return QStringLiteral("mac_vorela_ai_assistant.STTError");
}

QString STTError::errorDescription() const
{
    const QString& underlying = m_underlying.text();
    switch (m_case) {
    case Case::connectionFailed:
        return QStringLiteral("STT connection failed: ") + underlying;
    case Case::transcriptionFailed:
        return QStringLiteral("Transcription failed: ") + underlying;
    case Case::authenticationFailed:
        return QStringLiteral("STT authentication failed: ") + underlying;
    case Case::audioReadFailed:
        return QStringLiteral("Failed to read audio at ") + m_path + QStringLiteral(": ") + underlying;
    case Case::modelLoadFailed:
        return QStringLiteral("Failed to load STT model: ") + underlying;
    case Case::encodingFailed:
        return QStringLiteral("STT message encoding failed: ") + underlying;
    case Case::serverError:
        return QStringLiteral("STT server error: ") + m_message;
    case Case::sessionNotStarted:
        return QStringLiteral("STT session has not been started");
    case Case::sessionAlreadyStarted:
        return QStringLiteral("STT session is already started");
    case Case::sessionAlreadyFinished:
        return QStringLiteral("STT session is already finished");
    case Case::offlineModelNotAvailable:
        return QStringLiteral("Offline speech recognition model is not downloaded");
    case Case::speechRecognitionNotAuthorized:
        return QStringLiteral("Speech Recognition permission is not granted");
    case Case::offlineRecognizerUnavailable:
        return QStringLiteral("Offline speech recognizer is unavailable for this locale");
    case Case::timeout:
        return QStringLiteral("STT operation timed out");
    }
    return {};
}

QString STTError::textForm() const
{
    const QString name = caseName(m_case);
    switch (m_case) {
    case Case::audioReadFailed:
        return name + QStringLiteral("(\"") + m_path + QStringLiteral("\", ") + m_underlying.text() + QLatin1Char(')');
    case Case::serverError:
        return name + QStringLiteral("(\"") + m_message + QStringLiteral("\")");
    case Case::connectionFailed:
    case Case::transcriptionFailed:
    case Case::authenticationFailed:
    case Case::modelLoadFailed:
    case Case::encodingFailed:
        return name + QLatin1Char('(') + m_underlying.text() + QLatin1Char(')');
    default:
        return name;
    }
}

QString modeText(std::optional<STTSessionMode> mode)
{
    return mode ? fdn::rawValue(*mode) : QStringLiteral("unknown");
}

} // namespace vorela
