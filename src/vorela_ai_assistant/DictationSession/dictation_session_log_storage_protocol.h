#pragma once

// What the session logger needs of the per-session log files, and the errors of the dictation
// file storages. The storage itself lives with the other dictation files in the database layer.

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QUuid>

#include <exception>

namespace vorela {

class DictationFileError : public std::exception
{
public:
    enum class Kind { directoryCreationFailed, diskFull, permissionDenied, writeFailed, readFailed, fileNotFound };

    DictationFileError(Kind kind, QString path, QString underlying = {});

    Kind kind() const { return m_kind; }
    const QString& path() const { return m_path; }
    const QString& underlying() const { return m_underlying; }
    // The user-readable text put into log lines.
    virtual QString description() const;
    const char* what() const noexcept override { return m_what.constData(); }

protected:
    // For a subclass with texts of its own, from its constructor.
    void describe() { m_what = description().toUtf8(); }

private:
    Kind m_kind;
    QString m_path;
    QString m_underlying;
    QByteArray m_what;
};

class DictationSessionLogError : public DictationFileError
{
public:
    DictationSessionLogError(Kind kind, QString path, QString underlying = {});

    // "Failed to write log file at <path>: <underlying>" and the like.
    QString description() const override;
};

// One session's log file: "sessions/<SESSION ID>/session.log" below the user's "DictationLogs".
// Operations on one storage never overlap; each throws only DictationSessionLogError.
class DictationSessionLogStorageProtocol
{
public:
    virtual ~DictationSessionLogStorageProtocol() = default;
    // Adds `data` at the end of the session's file, making the folders and the file when missing.
    virtual QCoro::Task<void> appendLog(QByteArray data, QUuid sessionId) = 0;
    // The whole file; fileNotFound when the session never logged.
    virtual QCoro::Task<QByteArray> readLog(QUuid sessionId) = 0;
    // Removes the session's log folder; a missing folder is no error.
    virtual QCoro::Task<void> deleteSessionLogs(QUuid sessionId) = 0;
};

} // namespace vorela
