#include "Database/DictationSessions/dictation_storage_error.h"

namespace vorela {

namespace {
QString uuidText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}
} // namespace

DictationStorageError::DictationStorageError(Case c, QUuid sessionId, SessionErrorValue underlying)
    : m_case(c)
    , m_sessionId(sessionId)
    , m_underlying(std::move(underlying))
    , m_what(errorDescription().toUtf8())
{
}

DictationStorageError DictationStorageError::sessionNotFound(QUuid sessionId)
{
    return DictationStorageError(Case::sessionNotFound, sessionId, {});
}

DictationStorageError DictationStorageError::databaseError(std::exception_ptr underlying)
{
    return DictationStorageError(Case::databaseError, {}, SessionErrorValue(std::move(underlying)));
}

QString DictationStorageError::errorDescription() const
{
    if (m_case == Case::sessionNotFound)
        return QStringLiteral("Session ") + uuidText(m_sessionId) + QStringLiteral(" not found in database");
    return QStringLiteral("Database operation failed: ") + m_underlying.text();
}

} // namespace vorela
