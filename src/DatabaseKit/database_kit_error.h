#pragma once

#include <QString>

#include <exception>
#include <stdexcept>

namespace DatabaseKit {

// An error reported by SQLite itself, with its result codes and message.
class SQLiteError : public std::runtime_error
{
public:
    SQLiteError(int code, int extendedCode, const QString& message);

    int code() const { return m_code; }
    int extendedCode() const { return m_extendedCode; }
    const QString& message() const { return m_message; }

private:
    int m_code;
    int m_extendedCode;
    QString m_message;
};

// The error of every DatabaseKit operation. `description()` is the user-facing text; the kind
// and payload stay available to callers.
class DatabaseKitError : public std::exception
{
public:
    enum class Kind {
        directoryCreationFailed,
        openFailed,
        tableCreationFailed,
        queryFailed,
        encodingFailed,
        decodingFailed,
        migrationFailed,
        deletionFailed,
        notOpen,
        alreadyOpen,
        readTimedOut,
        readCancelled,
    };

    static DatabaseKitError directoryCreationFailed(const QString& path, std::exception_ptr underlying);
    static DatabaseKitError openFailed(const QString& path, std::exception_ptr underlying);
    static DatabaseKitError tableCreationFailed(const QString& table, std::exception_ptr underlying);
    static DatabaseKitError queryFailed(const QString& sql, std::exception_ptr underlying);
    static DatabaseKitError encodingFailed(const QString& type, std::exception_ptr underlying);
    static DatabaseKitError decodingFailed(const QString& type, std::exception_ptr underlying);
    static DatabaseKitError migrationFailed(const QString& identifier, std::exception_ptr underlying);
    static DatabaseKitError deletionFailed(const QString& path, std::exception_ptr underlying);
    static DatabaseKitError notOpen();
    static DatabaseKitError alreadyOpen();
    // A read on a reader connection stopped by its deadline or by its caller; the subject is the SQL.
    static DatabaseKitError readTimedOut(const QString& sql, qint64 deadlineMs);
    static DatabaseKitError readCancelled(const QString& sql);

    Kind kind() const { return m_kind; }
    // The case's payload text: the path, table, SQL, type name or migration identifier.
    const QString& subject() const { return m_subject; }
    std::exception_ptr underlying() const { return m_underlying; }
    const QString& description() const { return m_description; }
    const char* what() const noexcept override { return m_what.constData(); }

private:
    DatabaseKitError(Kind kind, QString subject, std::exception_ptr underlying);

    Kind m_kind;
    QString m_subject;
    std::exception_ptr m_underlying;
    QString m_description;
    QByteArray m_what;
};

// The user-facing text of any error: the description of a DatabaseKitError, what() otherwise.
QString errorDescription(std::exception_ptr error);

// Makes an exception_ptr for an error given only as text (file system failures and the like).
std::exception_ptr makeError(const QString& description);

// Whether `error` comes of a full disk or quota: SQLite's SQLITE_FULL, itself or as the cause of
// a DatabaseKitError at any depth.
bool isOutOfSpace(std::exception_ptr error);

} // namespace DatabaseKit
