#pragma once
// The one error the dictation session rows' store fails with.

#include "DictationSession/session_values.h"

#include <QByteArray>
#include <QString>
#include <QUuid>

#include <exception>

namespace vorela {

// Why the session store failed. what() is the user-facing description.
class DictationStorageError : public std::exception
{
public:
    enum class Case { sessionNotFound, databaseError };

    static DictationStorageError sessionNotFound(QUuid sessionId);
    static DictationStorageError databaseError(std::exception_ptr underlying);

    Case errorCase() const { return m_case; }
    // Of sessionNotFound.
    const QUuid& sessionId() const { return m_sessionId; }
    // Of databaseError.
    const SessionErrorValue& underlying() const { return m_underlying; }

    QString errorDescription() const;
    const char* what() const noexcept override { return m_what.constData(); }

private:
    DictationStorageError(Case c, QUuid sessionId, SessionErrorValue underlying);

    Case m_case;
    QUuid m_sessionId;
    SessionErrorValue m_underlying;
    QByteArray m_what;
};

} // namespace vorela
