#include "DatabaseKit/database_kit_error.h"

namespace DatabaseKit {

SQLiteError::SQLiteError(int code, int extendedCode, const QString& message)
    : std::runtime_error(QStringLiteral("SQLite error %1: %2").arg(code).arg(message).toStdString())
    , m_code(code)
    , m_extendedCode(extendedCode)
    , m_message(message)
{
}

QString errorDescription(std::exception_ptr error)
{
    if (!error)
        return QStringLiteral("unknown error");
    try {
        std::rethrow_exception(error);
    } catch (const DatabaseKitError& e) {
        return e.description();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

bool isOutOfSpace(std::exception_ptr error)
{
    constexpr int sqliteFull = 13;
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const DatabaseKitError& e) {
        return isOutOfSpace(e.underlying());
    } catch (const SQLiteError& e) {
        return e.code() == sqliteFull;
    } catch (...) {
    }
    return false;
}

std::exception_ptr makeError(const QString& description)
{
    return std::make_exception_ptr(std::runtime_error(description.toStdString()));
}

DatabaseKitError::DatabaseKitError(Kind kind, QString subject, std::exception_ptr underlying)
    : m_kind(kind)
    , m_subject(std::move(subject))
    , m_underlying(std::move(underlying))
{
    const QString cause = errorDescription(m_underlying);
    switch (m_kind) {
    case Kind::directoryCreationFailed:
        m_description = QStringLiteral("Failed to create database directory at ") + m_subject + QStringLiteral(": ")
            + cause;
        break;
    case Kind::openFailed:
        m_description = QStringLiteral("Failed to open database at ") + m_subject + QStringLiteral(": ") + cause;
        break;
    case Kind::tableCreationFailed:
        m_description = QStringLiteral("Failed to create table '") + m_subject + QStringLiteral("': ") + cause;
        break;
    case Kind::queryFailed:
        m_description = QStringLiteral("Query failed [") + m_subject + QStringLiteral("]: ") + cause;
        break;
    case Kind::encodingFailed:
        m_description = QStringLiteral("Failed to encode ") + m_subject + QStringLiteral(": ") + cause;
        break;
    case Kind::decodingFailed:
        m_description = QStringLiteral("Failed to decode ") + m_subject + QStringLiteral(": ") + cause;
        break;
    case Kind::migrationFailed:
        m_description = QStringLiteral("Migration '") + m_subject + QStringLiteral("' failed: ") + cause;
        break;
    case Kind::deletionFailed:
        m_description = QStringLiteral("Failed to delete database at ") + m_subject + QStringLiteral(": ") + cause;
        break;
    case Kind::notOpen:
        m_description = QStringLiteral("Database is not open. Call openDatabase() first.");
        break;
    case Kind::alreadyOpen:
        m_description = QStringLiteral("Database is already open.");
        break;
    case Kind::readTimedOut:
        m_description = QStringLiteral("Reading the database took too long and was stopped: ") + cause;
        break;
    case Kind::readCancelled:
        m_description = QStringLiteral("Reading the database was cancelled: a newer request replaced it.");
        break;
    }
    m_what = m_description.toUtf8();
}

DatabaseKitError DatabaseKitError::directoryCreationFailed(const QString& path, std::exception_ptr underlying)
{
    return {Kind::directoryCreationFailed, path, std::move(underlying)};
}

DatabaseKitError DatabaseKitError::openFailed(const QString& path, std::exception_ptr underlying)
{
    return {Kind::openFailed, path, std::move(underlying)};
}

DatabaseKitError DatabaseKitError::tableCreationFailed(const QString& table, std::exception_ptr underlying)
{
    return {Kind::tableCreationFailed, table, std::move(underlying)};
}

DatabaseKitError DatabaseKitError::queryFailed(const QString& sql, std::exception_ptr underlying)
{
    return {Kind::queryFailed, sql, std::move(underlying)};
}

DatabaseKitError DatabaseKitError::encodingFailed(const QString& type, std::exception_ptr underlying)
{
    return {Kind::encodingFailed, type, std::move(underlying)};
}

DatabaseKitError DatabaseKitError::decodingFailed(const QString& type, std::exception_ptr underlying)
{
    return {Kind::decodingFailed, type, std::move(underlying)};
}

DatabaseKitError DatabaseKitError::migrationFailed(const QString& identifier, std::exception_ptr underlying)
{
    return {Kind::migrationFailed, identifier, std::move(underlying)};
}

DatabaseKitError DatabaseKitError::deletionFailed(const QString& path, std::exception_ptr underlying)
{
    return {Kind::deletionFailed, path, std::move(underlying)};
}

DatabaseKitError DatabaseKitError::notOpen()
{
    return {Kind::notOpen, {}, {}};
}

DatabaseKitError DatabaseKitError::alreadyOpen()
{
    return {Kind::alreadyOpen, {}, {}};
}

DatabaseKitError DatabaseKitError::readTimedOut(const QString& sql, qint64 deadlineMs)
{
    return {Kind::readTimedOut, sql,
            makeError(QStringLiteral("no answer within %1 seconds").arg(double(deadlineMs) / 1000.0))};
}

DatabaseKitError DatabaseKitError::readCancelled(const QString& sql)
{
    return {Kind::readCancelled, sql, nullptr};
}

} // namespace DatabaseKit
