#include "DictationSession/dictation_session_log_storage_protocol.h"

namespace vorela {

namespace {

QString withUnderlying(const QString& text, const QString& underlying)
{
    return underlying.isEmpty() ? text : text + QStringLiteral(": ") + underlying;
}

} // namespace

DictationFileError::DictationFileError(Kind kind, QString path, QString underlying)
    : m_kind(kind)
    , m_path(std::move(path))
    , m_underlying(std::move(underlying))
    , m_what(description().toUtf8())
{
}

QString DictationFileError::description() const
{
    switch (m_kind) {
    case Kind::directoryCreationFailed:
        return withUnderlying(QStringLiteral("Could not create the folder ") + m_path, m_underlying);
    case Kind::diskFull:
        return QStringLiteral("The disk is full: ") + m_path;
    case Kind::permissionDenied:
        return QStringLiteral("No permission to change ") + m_path;
    case Kind::writeFailed:
        return withUnderlying(QStringLiteral("Could not change ") + m_path, m_underlying);
    case Kind::readFailed:
        return withUnderlying(QStringLiteral("Could not read ") + m_path, m_underlying);
    case Kind::fileNotFound:
        return QStringLiteral("No file at ") + m_path;
    }
    return m_path;
}
DictationSessionLogError::DictationSessionLogError(Kind kind, QString path, QString underlying)
    : DictationFileError(kind, std::move(path), std::move(underlying))
{
    describe();
}

QString DictationSessionLogError::description() const
{
    const QString& at = path();
    switch (kind()) {
    case Kind::directoryCreationFailed:
        return QStringLiteral("Failed to create log directory at ") + at + QStringLiteral(": ") + underlying();
    case Kind::diskFull:
        return QStringLiteral("Disk is full while writing log file at ") + at;
    case Kind::permissionDenied:
        return QStringLiteral("Permission denied writing log file at ") + at;
    case Kind::writeFailed:
        return QStringLiteral("Failed to write log file at ") + at + QStringLiteral(": ") + underlying();
    case Kind::readFailed:
        return QStringLiteral("Failed to read log file at ") + at + QStringLiteral(": ") + underlying();
    case Kind::fileNotFound:
        return QStringLiteral("Log file not found at ") + at;
    }
    return at;
}

} // namespace vorela
