#include "Dictation/Contracts/Manager/session_manager_values.h"

namespace vorela {

namespace {
QString uuidText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}
} // namespace

DictationSessionError::DictationSessionError(Case c, QUuid sessionId, SessionErrorValue underlying)
    : m_case(c)
    , m_sessionId(sessionId)
    , m_underlying(std::move(underlying))
    , m_what(errorDescription().toUtf8())
{
}

DictationSessionError DictationSessionError::sessionNotFound(QUuid sessionId)
{
    return DictationSessionError(Case::sessionNotFound, sessionId, {});
}

DictationSessionError DictationSessionError::sessionAlreadyFinished(QUuid sessionId)
{
    return DictationSessionError(Case::sessionAlreadyFinished, sessionId, {});
}

DictationSessionError DictationSessionError::finalTranscriptionFailed(std::exception_ptr underlying)
{
    return DictationSessionError(Case::finalTranscriptionFailed, {}, SessionErrorValue(std::move(underlying)));
}

DictationSessionError DictationSessionError::audioSaveFailed(std::exception_ptr underlying)
{
    return DictationSessionError(Case::audioSaveFailed, {}, SessionErrorValue(std::move(underlying)));
}

DictationSessionError DictationSessionError::recordingStartFailed(std::exception_ptr underlying)
{
    return DictationSessionError(Case::recordingStartFailed, {}, SessionErrorValue(std::move(underlying)));
}

DictationSessionError DictationSessionError::recordingStopFailed(std::exception_ptr underlying)
{
    return DictationSessionError(Case::recordingStopFailed, {}, SessionErrorValue(std::move(underlying)));
}

DictationSessionError DictationSessionError::storageFailed(std::exception_ptr underlying)
{
    return DictationSessionError(Case::storageFailed, {}, SessionErrorValue(std::move(underlying)));
}

DictationSessionError DictationSessionError::notRecording()
{
    return DictationSessionError(Case::notRecording, {}, {});
}

DictationSessionError DictationSessionError::alreadyRecording()
{
    return DictationSessionError(Case::alreadyRecording, {}, {});
}

std::optional<RecordSessionError> DictationSessionError::wrapping(const std::exception_ptr& error)
{
    if (!error)
        return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const RecordSessionError& recordError) {
        return recordError;
    } catch (const DictationSessionError& sessionError) {
        if (sessionError.errorCase() != Case::recordingStartFailed || !sessionError.underlying().error())
            return std::nullopt;
        try {
            std::rethrow_exception(sessionError.underlying().error());
        } catch (const RecordSessionError& recordError) {
            return recordError;
        } catch (...) {
            return std::nullopt;
        }
    } catch (...) {
        return std::nullopt;
    }
}

QString DictationSessionError::errorDescription() const
{
    const QString& underlying = m_underlying.text();
    switch (m_case) {
    case Case::sessionNotFound:
        return QStringLiteral("Dictation session ") + uuidText(m_sessionId) + QStringLiteral(" not found");
    case Case::sessionAlreadyFinished:
        return QStringLiteral("Dictation session ") + uuidText(m_sessionId) + QStringLiteral(" is already finished");
    case Case::finalTranscriptionFailed:
        return QStringLiteral("Final transcription failed: ") + underlying;
    case Case::audioSaveFailed:
        return QStringLiteral("Failed to save audio: ") + underlying;
    case Case::recordingStartFailed:
    case Case::recordingStopFailed:
        return underlying;
    case Case::storageFailed:
        return QStringLiteral("Storage operation failed: ") + underlying;
    case Case::notRecording:
        return QStringLiteral("No active recording to stop");
    case Case::alreadyRecording:
        return QStringLiteral("A recording session is already active");
    }
    return {};
}

QString DictationSessionError::textForm() const
{
    const QString name = fdn::rawValue(m_case);
    switch (m_case) {
    case Case::sessionNotFound:
    case Case::sessionAlreadyFinished:
        return name + QLatin1Char('(') + uuidText(m_sessionId) + QLatin1Char(')');
    case Case::notRecording:
    case Case::alreadyRecording:
        return name;
    default:
        return name + QLatin1Char('(') + m_underlying.text() + QLatin1Char(')');
    }
}

QString DictationSessionManagerState::textForm() const
{
    const QString name = fdn::rawValue(m_kind);
    if (m_kind == Kind::failed && m_error)
        return name + QLatin1Char('(') + m_error->text() + QLatin1Char(')');
    return name;
}

} // namespace vorela
