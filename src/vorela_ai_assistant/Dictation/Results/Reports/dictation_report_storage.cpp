#include "Dictation/Results/Reports/dictation_report_storage.h"

#include "Dictation/Results/Reports/dictation_failure_report_format.h"

#include "Foundation/clock.h"
#include "Foundation/log.h"
#include "Foundation/private_files.h"
#include "Platform/ModelArchive/zip_writer.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vorela {

namespace {

QString idText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

QString errnoText(int number)
{
    return QString::fromLocal8Bit(std::strerror(number));
}

bool isDiskFull(int number)
{
    return number == ENOSPC || number == EDQUOT;
}

bool isRefused(int number)
{
    return number == EACCES || number == EPERM || number == EROFS;
}

DictationReportStorageError writeFailure(const QString& path, int number, const QString& description)
{
    if (isDiskFull(number))
        return DictationReportStorageError::diskFull(path);
    if (isRefused(number))
        return DictationReportStorageError::permissionDenied(path);
    return DictationReportStorageError::writeFailed(path, description);
}

DictationReportStorageError copyFailure(const QString& source, const QString& destination, int number)
{
    if (isRefused(number))
        return DictationReportStorageError::fileCopyPermissionDenied(source, destination);
    if (isDiskFull(number))
        return DictationReportStorageError::fileCopyDiskFull(source, destination);
    return DictationReportStorageError::fileCopyFailed(source, destination, errnoText(number));
}

void ensureDirectoryExists(const QString& folder)
{
    if (QFileInfo::exists(folder))
        return;
    QString error;
    if (!fdn::files::makePrivateFolder(folder, &error, fdn::files::ExistingFolders::keep))
        throw DictationReportStorageError::directoryCreationFailed(folder, error);
}

bool writeAll(int fd, const char* data, qint64 size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, static_cast<size_t>(size));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

// A plain write that replaces the file.
void writeFilePlain(const QString& path, const QByteArray& data)
{
    const int fd = fdn::files::openPrivateFile(path, O_WRONLY | O_TRUNC);
    if (fd < 0)
        throw writeFailure(path, errno, errnoText(errno));
    const bool ok = writeAll(fd, data.constData(), data.size());
    const int number = errno;
    ::close(fd);
    if (!ok)
        throw writeFailure(path, number, errnoText(number));
}

// Fails when the destination exists, as a copy onto an existing file does.
void copyFile(const QString& source, const QString& destination)
{
    const int in = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        throw copyFailure(source, destination, errno);
    const int out = fdn::files::openPrivateFile(destination, O_WRONLY | O_EXCL);
    if (out < 0) {
        const int number = errno;
        ::close(in);
        throw copyFailure(source, destination, number);
    }
    char buffer[64 * 1024];
    int failure = 0;
    for (;;) {
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            failure = errno;
            break;
        }
        if (got == 0)
            break;
        if (!writeAll(out, buffer, got)) {
            failure = errno;
            break;
        }
    }
    ::close(in);
    ::close(out);
    if (failure != 0)
        throw copyFailure(source, destination, failure);
}

// The manifest's bytes, read without following a link; nullopt with the reason otherwise.
std::optional<QByteArray> readManifest(const QString& path, QString* reason)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        *reason = errnoText(errno);
        return std::nullopt;
    }
    struct stat info
    {
    };
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        *reason = QStringLiteral("not a regular file");
        return std::nullopt;
    }
    if (info.st_size > DictationReportStorage::maxManifestBytes) {
        ::close(fd);
        *reason = QStringLiteral("the manifest has ") + QString::number(info.st_size) + QStringLiteral(" bytes");
        return std::nullopt;
    }
    QByteArray data;
    char buffer[16 * 1024];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            *reason = errnoText(errno);
            ::close(fd);
            return std::nullopt;
        }
        if (got == 0)
            break;
        data.append(buffer, got);
        if (data.size() > DictationReportStorage::maxManifestBytes) {
            ::close(fd);
            *reason = QStringLiteral("the manifest grew while read");
            return std::nullopt;
        }
    }
    ::close(fd);
    return data;
}

bool isRealDirectory(const QString& path)
{
    struct stat info
    {
    };
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

DictationReportStorageError::DictationReportStorageError(Case errorCase, QString message)
    : std::runtime_error(message.toStdString())
    , m_case(errorCase)
    , m_message(std::move(message))
{
}

DictationReportStorageError DictationReportStorageError::directoryCreationFailed(const QString& path,
                                                                                 const QString& underlying)
{
    return {Case::directoryCreationFailed,
            QStringLiteral("Failed to create report directory at ") + path + QStringLiteral(": ") + underlying};
}
DictationReportStorageError DictationReportStorageError::diskFull(const QString& path)
{
    return {Case::diskFull, QStringLiteral("Disk is full while writing report file at ") + path};
}
DictationReportStorageError DictationReportStorageError::permissionDenied(const QString& path)
{
    return {Case::permissionDenied, QStringLiteral("Permission denied writing report file at ") + path};
}
DictationReportStorageError DictationReportStorageError::writeFailed(const QString& path, const QString& underlying)
{
    return {Case::writeFailed,
            QStringLiteral("Failed to write report file at ") + path + QStringLiteral(": ") + underlying};
}
DictationReportStorageError DictationReportStorageError::readFailed(const QString& path, const QString& underlying)
{
    return {Case::readFailed,
            QStringLiteral("Failed to read report file at ") + path + QStringLiteral(": ") + underlying};
}
DictationReportStorageError DictationReportStorageError::deleteFailed(const QString& path, const QString& underlying)
{
    return {Case::deleteFailed,
            QStringLiteral("Failed to delete report at ") + path + QStringLiteral(": ") + underlying};
}
DictationReportStorageError DictationReportStorageError::reportNotFound(const QUuid& reportId)
{
    return {Case::reportNotFound, QStringLiteral("Report not found: ") + idText(reportId)};
}
DictationReportStorageError DictationReportStorageError::zipFailed(const QString& underlying)
{
    return {Case::zipFailed, QStringLiteral("Failed to create zip archive: ") + underlying};
}
DictationReportStorageError DictationReportStorageError::fileCopyFailed(const QString& source,
                                                                        const QString& destination,
                                                                        const QString& underlying)
{
    return {Case::fileCopyFailed,
            QStringLiteral("Failed to copy file from ") + source + QStringLiteral(" to ") + destination
                + QStringLiteral(": ") + underlying};
}
DictationReportStorageError DictationReportStorageError::fileCopyDiskFull(const QString& source,
                                                                          const QString& destination)
{
    return {Case::fileCopyDiskFull,
            QStringLiteral("Disk is full while copying file from ") + source + QStringLiteral(" to ") + destination};
}
DictationReportStorageError DictationReportStorageError::fileCopyPermissionDenied(const QString& source,
                                                                                  const QString& destination)
{
    return {Case::fileCopyPermissionDenied,
            QStringLiteral("Permission denied copying file from ") + source + QStringLiteral(" to ") + destination};
}

DictationReportStorage::DictationReportStorage(QString baseDirectory, std::optional<fdn::Logger> logger,
                                               fdn::Clock& clock)
    : m_base(std::move(baseDirectory))
    , m_logger(logger.value_or(fdn::Logger(QStringLiteral("com.vorela.ai-assistant.DictationReportStorage"))))
    , m_clock(clock)
{
}

QString DictationReportStorage::reportsDirectory() const
{
    return m_base + QStringLiteral("/reports");
}
QString DictationReportStorage::reportDirectory(const QUuid& reportId) const
{
    return reportsDirectory() + QLatin1Char('/') + idText(reportId);
}
QString DictationReportStorage::zipPath(const QUuid& reportId) const
{
    return reportDirectory(reportId) + QStringLiteral(".zip");
}

void DictationReportStorage::noteStatus(const DictationFailureReport& report)
{
    if (report.uploadStatus == DictationFailureReport::UploadStatus::uploading)
        m_uploadingHere.insert(report.reportId);
    else
        m_uploadingHere.remove(report.reportId);
}

void DictationReportStorage::writeManifest(const DictationFailureReport& report, const QString& folder)
{
    const QString path = folder + QStringLiteral("/manifest.json");
    QByteArray data;
    try {
        data = encodeFailureReport(report);
    } catch (const std::exception& e) {
        throw DictationReportStorageError::writeFailed(path, QString::fromUtf8(e.what()));
    }
    QString error;
    int number = 0;
    if (!fdn::files::writePrivateFile(path, data, &error, &number))
        throw writeFailure(path, number, error);
    noteStatus(report);
}

void DictationReportStorage::createReportNow(const DictationFailureReport& report,
                                             const std::optional<QByteArray>& sessionLogData,
                                             const QStringList& audioChunkPaths)
{
    const QString folder = reportDirectory(report.reportId);
    ensureDirectoryExists(folder);
    writeManifest(report, folder);
    if (sessionLogData)
        writeFilePlain(folder + QStringLiteral("/session.log"), *sessionLogData);
    if (!audioChunkPaths.isEmpty()) {
        const QString audio = folder + QStringLiteral("/audio");
        ensureDirectoryExists(audio);
        for (const QString& path : audioChunkPaths) {
            if (!QFileInfo(path).isFile())
                continue;
            copyFile(path, audio + QLatin1Char('/') + QFileInfo(path).fileName());
        }
    }
    m_logger.info(QStringLiteral("Created failure report ") + idText(report.reportId) + QStringLiteral(" for session ")
                  + idText(report.sessionId));
}

void DictationReportStorage::updateReportNow(const DictationFailureReport& report)
{
    const QString folder = reportDirectory(report.reportId);
    if (!QFileInfo::exists(folder))
        throw DictationReportStorageError::reportNotFound(report.reportId);
    writeManifest(report, folder);
}

void DictationReportStorage::deleteReportNow(const QUuid& reportId)
{
    const QString folder = reportDirectory(reportId);
    const QFileInfo info(folder);
    if (!info.exists() && !info.isSymLink())
        return;
    const bool removed = info.isSymLink() || !info.isDir() ? QFile::remove(folder) : QDir(folder).removeRecursively();
    if (!removed)
        throw DictationReportStorageError::deleteFailed(folder, QStringLiteral("the folder could not be removed"));
    m_uploadingHere.remove(reportId);
    QFile::remove(zipPath(reportId));
}

std::vector<DictationFailureReport> DictationReportStorage::listAllReportsNow()
{
    std::vector<DictationFailureReport> reports;
    const QString root = reportsDirectory();
    if (!QFileInfo::exists(root))
        return reports;
    QDir dir(root);
    if (!dir.isReadable())
        throw DictationReportStorageError::readFailed(root, errnoText(EACCES));
    const auto entries = dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::NoSort);
    for (const QString& entry : entries) {
        const QString folder = root + QLatin1Char('/') + entry;
        if (!isRealDirectory(folder))
            continue;
        const QString manifest = folder + QStringLiteral("/manifest.json");
        if (!QFileInfo::exists(manifest) && !QFileInfo(manifest).isSymLink())
            continue;
        QString reason;
        const auto data = readManifest(manifest, &reason);
        if (data) {
            try {
                reports.push_back(decodeFailureReport(*data));
                continue;
            } catch (const fdn::DecodingError& e) {
                reason = e.fullDescription();
            }
        }
        m_logger.warning(QStringLiteral("Skipping corrupt report at ") + folder + QStringLiteral(": ") + reason);
    }
    return reports;
}

std::vector<DictationFailureReport> DictationReportStorage::pendingReportsNow()
{
    using Status = DictationFailureReport::UploadStatus;
    const auto all = listAllReportsNow();
    const QDateTime now = m_clock.wallNow();
    std::vector<DictationFailureReport> due;
    for (const auto& report : all) {
        const bool isDue = report.uploadStatus == Status::pending
            || (report.uploadStatus == Status::failed && (!report.nextRetryAfter || *report.nextRetryAfter <= now))
            || (report.uploadStatus == Status::uploading && !m_uploadingHere.contains(report.reportId));
        if (isDue)
            due.push_back(report);
    }
    return due;
}

int DictationReportStorage::deleteReportsOlderThanNow(int days)
{
    const QDateTime cutoff = m_clock.wallNow().toLocalTime().addDays(-days);
    if (!cutoff.isValid())
        return 0;
    int count = 0;
    for (const auto& report : listAllReportsNow()) {
        if (!(report.createdAt < cutoff))
            continue;
        try {
            deleteReportNow(report.reportId);
            ++count;
        } catch (const DictationReportStorageError& e) {
            m_logger.warning(QStringLiteral("Failed to delete old report ") + idText(report.reportId)
                             + QStringLiteral(": ") + e.message());
        }
    }
    return count;
}

QString DictationReportStorage::createZipArchiveNow(const QUuid& reportId)
{
    const QString folder = reportDirectory(reportId);
    if (!isRealDirectory(folder))
        throw DictationReportStorageError::reportNotFound(reportId);
    const QString target = zipPath(reportId);
    QFile::remove(target);
    // Made under a temporary name and renamed, so a zip at the final name is always whole.
    const QString partial = target + QStringLiteral(".partial");
    QFile::remove(partial);
    {
        Platform::ZipWriter writer(partial);
        const QString name = idText(reportId);
        writer.addFolder(name);
        // Leaves out the temporary of a manifest write that was cut off.
        writer.addTree(folder, name + QLatin1Char('/'), [](const QString&, const QString& entry) {
            return !entry.startsWith(QStringLiteral("manifest.json."));
        });
        if (!writer.close()) {
            QFile::remove(partial);
            throw DictationReportStorageError::zipFailed(writer.failure());
        }
    }
    if (::rename(QFile::encodeName(partial).constData(), QFile::encodeName(target).constData()) != 0) {
        const int number = errno;
        QFile::remove(partial);
        throw DictationReportStorageError::zipFailed(errnoText(number));
    }
    m_zipsHere.insert(reportId);
    return target;
}

int DictationReportStorage::removeLeftoverArchivesNow()
{
    const QString root = reportsDirectory();
    int removed = 0;
    const auto entries = QDir(root).entryList({QStringLiteral("*.zip"), QStringLiteral("*.zip.partial")},
                                              QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& entry : entries) {
        const QUuid id = QUuid::fromString(entry.left(36));
        if (!id.isNull() && entry.endsWith(QStringLiteral(".zip")) && m_zipsHere.contains(id))
            continue;
        if (QFile::remove(root + QLatin1Char('/') + entry))
            ++removed;
    }
    return removed;
}

QCoro::Task<void> DictationReportStorage::createReport(DictationFailureReport report,
                                                       std::optional<QByteArray> sessionLogData,
                                                       QStringList audioChunkPaths)
{
    std::lock_guard lock(m_mutex);
    createReportNow(report, sessionLogData, audioChunkPaths);
    co_return;
}

QCoro::Task<void> DictationReportStorage::updateReport(DictationFailureReport report)
{
    std::lock_guard lock(m_mutex);
    updateReportNow(report);
    co_return;
}

QCoro::Task<void> DictationReportStorage::deleteReport(DictationFailureReport report)
{
    std::lock_guard lock(m_mutex);
    deleteReportNow(report.reportId);
    co_return;
}

QCoro::Task<std::vector<DictationFailureReport>> DictationReportStorage::pendingReports()
{
    std::lock_guard lock(m_mutex);
    co_return pendingReportsNow();
}

QCoro::Task<std::vector<DictationFailureReport>> DictationReportStorage::listAllReports()
{
    std::lock_guard lock(m_mutex);
    co_return listAllReportsNow();
}

QCoro::Task<int> DictationReportStorage::deleteReportsOlderThan(int days)
{
    std::lock_guard lock(m_mutex);
    co_return deleteReportsOlderThanNow(days);
}

QCoro::Task<QString> DictationReportStorage::createZipArchive(DictationFailureReport report)
{
    std::lock_guard lock(m_mutex);
    co_return createZipArchiveNow(report.reportId);
}

QCoro::Task<int> DictationReportStorage::removeLeftoverArchives()
{
    std::lock_guard lock(m_mutex);
    co_return removeLeftoverArchivesNow();
}

} // namespace vorela
