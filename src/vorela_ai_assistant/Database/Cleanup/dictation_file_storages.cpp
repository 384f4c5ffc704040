#include "Database/Cleanup/dictation_file_storages.h"

#include "AudioRecordingKit/recording_events.h"
#include "AudioRecordingKit/wav_export.h"
#include "DatabaseKit/database_configuration.h"
#include "DatabaseKit/database_kit_error.h"
#include "Foundation/idle_thread_end.h"
#include "Foundation/attempt.h"
#include "Foundation/private_files.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vorela {

namespace {

// Runs on the storage's queue.
template<typename Error>
void removeInStorage(const QString& path, const QString& base, ContainedItemKind kind)
{
    try {
        removeDictationItem(path, base, kind);
    } catch (const ContainedRemovalError& e) {
        switch (e.reason()) {
        case ContainedRemovalError::Reason::diskFull:
            throw Error(DictationFileError::Kind::diskFull, path);
        case ContainedRemovalError::Reason::permissionDenied:
            throw Error(DictationFileError::Kind::permissionDenied, path);
        case ContainedRemovalError::Reason::outsideFolder:
        case ContainedRemovalError::Reason::notAFile:
        case ContainedRemovalError::Reason::failed:
            break;
        }
        throw Error(DictationFileError::Kind::writeFailed, path, e.detail());
    }
}

QString sessionFolder(const QString& base, const QUuid& sessionId)
{
    return QDir(base).filePath(QStringLiteral("sessions/") + sessionFolderName(sessionId));
}

// Runs on the storage's queue. Whatever already stands at `folder` is accepted: a file in its
// place makes the write after it fail. A real folder, new or not, is made private.
template<typename Error>
void ensureDirectoryExists(const QString& folder)
{
    struct stat info
    {
    };
    if (::lstat(QFile::encodeName(folder).constData(), &info) == 0 && !S_ISDIR(info.st_mode))
        return;
    QString error;
    if (!fdn::files::makePrivateFolder(folder, &error))
        throw Error(DictationFileError::Kind::directoryCreationFailed, folder, error);
}

// How the log storage reports a failed write at `path`, as the audio storage does.
DictationSessionLogError logWriteError(const QString& path, int errorNumber)
{
    const DictationAudioFileError mapped = mapWriteError(path, errorNumber);
    return DictationSessionLogError(mapped.kind(), path, mapped.underlying());
}

QString systemText(int errorNumber)
{
    return QString::fromLocal8Bit(std::strerror(errorNumber));
}

// Closes on every path out.
class FileDescriptor
{
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// Opens `name` inside the session's folder without following a link at either: a link planted
// in place of the folder or the file fails the open (ELOOP or ENOTDIR).
int openInFolder(const QString& folder, const char* name, int flags, mode_t mode = 0)
{
    const FileDescriptor dir(
        ::open(QFile::encodeName(folder).constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (dir.get() < 0)
        return -1;
    return ::openat(dir.get(), name, flags | O_NOFOLLOW | O_CLOEXEC, mode);
}

int openLogFile(const QString& folder, int flags, mode_t mode = 0)
{
    return openInFolder(folder, "session.log", flags, mode);
}

// After a failed first write: the file it began holds nothing worth keeping and goes, with the
// session's folder when that is left empty, so that a full disk leaves no empty file of a
// dictation behind where nobody sees it. Keeps errno.
void dropBegunFile(const QString& folder, const char* name)
{
    const int error = errno;
    {
        const FileDescriptor dir(
            ::open(QFile::encodeName(folder).constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (dir.get() >= 0)
            ::unlinkat(dir.get(), name, 0);
    }
    // Refused unless empty.
    ::rmdir(QFile::encodeName(folder).constData());
    errno = error;
}

// A file made wider by someone else is narrowed before anything more goes in.
void narrowToOwner(int fd)
{
    struct stat info
    {
    };
    if (::fstat(fd, &info) == 0 && (info.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        ::fchmod(fd, S_IRUSR | S_IWUSR);
}

// Writes all of `data` at the descriptor's position; false with errno set.
bool writeAll(int fd, const char* next, qsizetype left)
{
    while (left > 0) {
        const ssize_t written = ::write(fd, next, static_cast<size_t>(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        next += written;
        left -= written;
    }
    return true;
}

// Reads the whole file; false with errno set.
bool readAll(int fd, QByteArray& content)
{
    char chunk[65536];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (got == 0)
            return true;
        content.append(chunk, got);
    }
}

const char capturedRecordingName[] = "recording.wav";

QString capturedRecordingPath(const QString& folder)
{
    return QDir(folder).filePath(QString::fromLatin1(capturedRecordingName));
}

// Runs on the storage's queue. The samples go after the last whole frame (a torn append is cut
// back first, so no later sample is shifted), then the header's sizes follow the file.
void appendCapturedRecording(const QString& folder, const QByteArray& pcm, double sampleRate, qint64 channels)
{
    const QString path = capturedRecordingPath(folder);
    const QByteArray header = AudioRecordingKit::AudioExportUtility::wavHeader(0, qint64(sampleRate), channels, 16);
    const FileDescriptor file(openInFolder(folder, capturedRecordingName, O_RDWR | O_CREAT, S_IRUSR | S_IWUSR));
    if (file.get() < 0)
        throw mapWriteError(path, errno);
    narrowToOwner(file.get());
    struct stat info
    {
    };
    if (::fstat(file.get(), &info) != 0)
        throw mapWriteError(path, errno);
    QByteArray head(capturedRecordingHeaderBytes, Qt::Uninitialized);
    const ssize_t got = ::pread(file.get(), head.data(), size_t(head.size()), 0);
    std::optional<CapturedRecordingLayout> layout;
    if (got == head.size())
        layout = capturedRecordingLayout(head, info.st_size);
    const qint64 frameBytes = channels * 2;
    if (layout && (layout->sampleRate != qint64(sampleRate) || layout->channels != channels))
        throw DictationAudioFileError(DictationFileError::Kind::writeFailed, path,
                                      QStringLiteral("the recording so far has another format"));
    // A file begun without its whole header holds no sample yet: it starts again.
    const qint64 end = layout ? capturedRecordingHeaderBytes + layout->dataBytes : 0;
    if (end != info.st_size && ::ftruncate(file.get(), end) != 0)
        throw mapWriteError(path, errno);
    if (::lseek(file.get(), end, SEEK_SET) < 0)
        throw mapWriteError(path, errno);
    const QByteArray bytes = layout ? pcm : header + pcm;
    if (!writeAll(file.get(), bytes.constData(), bytes.size())) {
        const DictationAudioFileError error = mapWriteError(path, errno);
        // Without its whole header before, the file holds no sample.
        if (!layout)
            dropBegunFile(folder, capturedRecordingName);
        throw error;
    }
    const qint64 dataBytes = end + bytes.size() - capturedRecordingHeaderBytes;
    const QByteArray sized = AudioRecordingKit::AudioExportUtility::wavHeader(dataBytes - dataBytes % frameBytes,
                                                                              qint64(sampleRate), channels, 16);
    if (::pwrite(file.get(), sized.constData(), size_t(sized.size()), 0) != sized.size())
        throw mapWriteError(path, errno);
}

// Runs on the storage's queue.
std::optional<CapturedRecording> readCapturedRecording(const QString& folder)
{
    const QString path = capturedRecordingPath(folder);
    const FileDescriptor file(openInFolder(folder, capturedRecordingName, O_RDONLY));
    if (file.get() < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return std::nullopt;
        throw DictationAudioFileError(DictationFileError::Kind::readFailed, path,
                                      QString::fromLocal8Bit(std::strerror(errno)));
    }
    QByteArray content;
    if (!readAll(file.get(), content))
        throw DictationAudioFileError(DictationFileError::Kind::readFailed, path,
                                      QString::fromLocal8Bit(std::strerror(errno)));
    const std::optional<CapturedRecordingLayout> layout = capturedRecordingLayout(content, content.size());
    if (!layout)
        return std::nullopt;
    return CapturedRecording{path, *layout, content.mid(capturedRecordingHeaderBytes, layout->dataBytes)};
}

// Runs on the storage's queue.
void appendToLogFile(const QString& folder, const QString& path, const QByteArray& data)
{
    const FileDescriptor file(openLogFile(folder, O_WRONLY | O_APPEND | O_CREAT, S_IRUSR | S_IWUSR));
    if (file.get() < 0)
        throw logWriteError(path, errno);
    narrowToOwner(file.get());
    struct stat before
    {
    };
    const bool wasEmpty = ::fstat(file.get(), &before) == 0 && before.st_size == 0;
    if (!writeAll(file.get(), data.constData(), data.size())) {
        const DictationSessionLogError error = logWriteError(path, errno);
        if (wasEmpty)
            dropBegunFile(folder, "session.log");
        throw error;
    }
}

// Runs on the storage's queue.
QByteArray readLogFile(const QString& folder, const QString& path)
{
    const FileDescriptor file(openLogFile(folder, O_RDONLY));
    if (file.get() < 0) {
        if (errno == ENOENT)
            throw DictationSessionLogError(DictationFileError::Kind::fileNotFound, path);
        throw DictationSessionLogError(DictationFileError::Kind::readFailed, path, systemText(errno));
    }
    QByteArray content;
    if (!readAll(file.get(), content))
        throw DictationSessionLogError(DictationFileError::Kind::readFailed, path, systemText(errno));
    return content;
}

// Runs on the storage's queue. A 0600 file made beside `path` (never through a link) and renamed
// over it: a reader never sees half a file, and a link at `path` is replaced, not followed.
QString writeAudioFile(const QString& path, const QByteArray& data)
{
    int errorNumber = 0;
    if (!fdn::files::writePrivateFile(path, data, nullptr, &errorNumber))
        throw mapWriteError(path, errorNumber);
    return path;
}

} // namespace

DictationAudioFileError::DictationAudioFileError(Kind kind, QString path, QString underlying)
    : DictationFileError(kind, std::move(path), std::move(underlying))
{
    describe();
}

QString DictationAudioFileError::description() const
{
    const QString& at = path();
    switch (kind()) {
    case Kind::directoryCreationFailed:
        return QStringLiteral("Failed to create directory at ") + at + QStringLiteral(": ") + underlying();
    case Kind::diskFull:
        return QStringLiteral("Disk is full while writing audio file at ") + at;
    case Kind::permissionDenied:
        return QStringLiteral("Permission denied writing audio file at ") + at;
    case Kind::writeFailed:
        return QStringLiteral("Failed to write audio file at ") + at + QStringLiteral(": ") + underlying();
    case Kind::readFailed:
        return QStringLiteral("Failed to read audio file at ") + at + QStringLiteral(": ") + underlying();
    case Kind::fileNotFound:
        return QStringLiteral("Audio file not found at ") + at;
    }
    return at;
}

DictationAudioFileError mapWriteError(const QString& path, int errorNumber)
{
    switch (errorNumber) {
    case ENOSPC:
    case EDQUOT:
        return DictationAudioFileError(DictationFileError::Kind::diskFull, path);
    case EACCES:
    case EPERM:
    case EROFS:
        return DictationAudioFileError(DictationFileError::Kind::permissionDenied, path);
    default:
        break;
    }
    const QString underlying = errorNumber == 0 ? QStringLiteral("unknown error")
                                                : QString::fromLocal8Bit(std::strerror(errorNumber));
    return DictationAudioFileError(DictationFileError::Kind::writeFailed, path, underlying);
}

QString sessionFolderName(const QUuid& sessionId)
{
    return sessionId.toString(QUuid::WithoutBraces).toUpper();
}

ContainedRemoval removeDictationItem(const QString& path, const QString& dictationFolder, ContainedItemKind kind)
{
    return removeContained(path, dictationFolder, kind);
}

QCoro::Task<void> attemptStep(const fdn::Logger& logger, QCoro::Task<void> step, QString prefix, QString subject)
{
    std::exception_ptr error = co_await fdn::attempt(std::move(step));
    if (error)
        logger.warning(prefix + subject + QStringLiteral(": ") + DatabaseKit::errorDescription(error));
}

QCoro::Task<void> removeSessionFiles(const fdn::Logger& logger, DictationAudioFileStorageProtocol& audioStorage,
                                     DictationSessionLogStorageProtocol& logStorage, QUuid sessionId,
                                     std::optional<QString> resultAudioPath, SessionFileStepTexts texts)
{
    // Each step is made into a local first: g++ 12 mishandles temporaries inside co_await.
    const QString id = sessionFolderName(sessionId);
    QCoro::Task<void> audio = audioStorage.deleteSessionAudio(sessionId);
    co_await attemptStep(logger, std::move(audio), texts.audioFolder, id);
    if (resultAudioPath) {
        QCoro::Task<void> result = audioStorage.deleteFile(*resultAudioPath);
        co_await attemptStep(logger, std::move(result), texts.resultFile, id);
    }
    QCoro::Task<void> logs = logStorage.deleteSessionLogs(sessionId);
    co_await attemptStep(logger, std::move(logs), texts.logFolder, id);
}

DictationFolders DictationFolders::inUserFolder(const QString& userFolder)
{
    const QDir dir(userFolder);
    return DictationFolders{userFolder, dir.filePath(QStringLiteral("DictationAudio")),
                            dir.filePath(QStringLiteral("DictationLogs"))};
}

QString recordingAudioPath(const QString& audioFolder, const QUuid& fileId)
{
    return QDir(audioFolder).filePath(QStringLiteral("results/") + sessionFolderName(fileId) + QStringLiteral(".wav"));
}

DictationFolders DictationFolders::forUser(const QString& userId)
{
    return inUserFolder(DatabaseKit::DatabaseConfiguration::storageDirectoryURL(userId));
}

DictationAudioFileStorage::DictationAudioFileStorage(QString baseDirectoryURL)
    : m_base(std::move(baseDirectoryURL))
    , m_queue(std::make_unique<fdn::SerialQueue>(QStringLiteral("com.vorela.ai-assistant.DictationAudioFileStorage")))
{
    fdn::endThreadWhenIdle(*m_queue);
}

QCoro::Task<QString> DictationAudioFileStorage::saveChunk(QUuid sessionId, qint64 index, QByteArray pcmData,
                                                          double sampleRate, qint64 channels)
{
    return m_queue->run([folder = sessionFolder(m_base, sessionId), index, pcmData, sampleRate, channels] {
        ensureDirectoryExists<DictationAudioFileError>(folder);
        const QString path = QDir(folder).filePath(
            QString::asprintf("chunk_%03lld.wav", static_cast<long long>(index)));
        QByteArray wav;
        try {
            wav = AudioRecordingKit::AudioExportUtility::exportToWAV(pcmData, sampleRate, channels);
        } catch (const AudioRecordingKit::AudioRecordingError& e) {
            // A header that cannot hold the chunk: nothing is written.
            throw DictationAudioFileError(DictationFileError::Kind::writeFailed, path, e.description());
        }
        return writeAudioFile(path, wav);
    });
}

QCoro::Task<QString> DictationAudioFileStorage::saveRecordingAudio(QUuid fileId, QByteArray data)
{
    return m_queue->run([folder = QDir(m_base).filePath(QStringLiteral("results")),
                         path = vorela::recordingAudioPath(m_base, fileId), data] {
        ensureDirectoryExists<DictationAudioFileError>(folder);
        return writeAudioFile(path, data);
    });
}

QCoro::Task<void> DictationAudioFileStorage::deleteSessionAudio(QUuid sessionId)
{
    return m_queue->run([path = sessionFolder(m_base, sessionId), base = m_base] {
        removeInStorage<DictationAudioFileError>(path, base, ContainedItemKind::fileOrFolder);
    });
}

QCoro::Task<void> DictationAudioFileStorage::deleteFile(QString path)
{
    return m_queue->run(
        [path, base = m_base] { removeInStorage<DictationAudioFileError>(path, base, ContainedItemKind::fileOnly); });
}

QCoro::Task<void> DictationAudioFileStorage::appendCapturedAudio(QUuid sessionId, QByteArray pcmData, double sampleRate,
                                                                 qint64 channels)
{
    return m_queue->run([folder = sessionFolder(m_base, sessionId), pcmData, sampleRate, channels] {
        ensureDirectoryExists<DictationAudioFileError>(folder);
        try {
            appendCapturedRecording(folder, pcmData, sampleRate, channels);
        } catch (const AudioRecordingKit::AudioRecordingError& e) {
            // A header that cannot hold the format or the length.
            throw DictationAudioFileError(DictationFileError::Kind::writeFailed, capturedRecordingPath(folder),
                                          e.description());
        }
    });
}

QCoro::Task<std::optional<CapturedRecording>> DictationAudioFileStorage::readCapturedAudio(QUuid sessionId)
{
    return m_queue->run([folder = sessionFolder(m_base, sessionId)] { return readCapturedRecording(folder); });
}

QCoro::Task<void> DictationAudioFileStorage::deleteCapturedAudio(QUuid sessionId)
{
    return m_queue->run([path = capturedRecordingPath(sessionFolder(m_base, sessionId)), base = m_base] {
        removeInStorage<DictationAudioFileError>(path, base, ContainedItemKind::fileOnly);
    });
}

QCoro::Task<QString> NoOpDictationAudioFileStorage::saveChunk(QUuid, qint64, QByteArray, double, qint64)
{
    co_return QString();
}

QCoro::Task<QString> NoOpDictationAudioFileStorage::saveRecordingAudio(QUuid, QByteArray)
{
    co_return QString();
}

QCoro::Task<void> NoOpDictationAudioFileStorage::deleteSessionAudio(QUuid)
{
    co_return;
}

QCoro::Task<void> NoOpDictationAudioFileStorage::deleteFile(QString)
{
    co_return;
}

DictationSessionLogStorage::DictationSessionLogStorage(QString baseDirectoryURL)
    : m_base(std::move(baseDirectoryURL))
    , m_queue(std::make_unique<fdn::SerialQueue>(QStringLiteral("com.vorela.ai-assistant.DictationSessionLogStorage")))
{
    fdn::endThreadWhenIdle(*m_queue);
}

QString DictationSessionLogStorage::logFileURL(const QUuid& sessionId, const QString& userId)
{
    return QDir(DictationFolders::forUser(userId).logs).filePath(logFileName(sessionId));
}

QString DictationSessionLogStorage::logFileName(const QUuid& sessionId)
{
    return QStringLiteral("sessions/") + sessionFolderName(sessionId) + QStringLiteral("/session.log");
}

QCoro::Task<void> DictationSessionLogStorage::appendLog(QByteArray data, QUuid sessionId)
{
    return m_queue->run(
        [folder = sessionFolder(m_base, sessionId), path = QDir(m_base).filePath(logFileName(sessionId)), data] {
        ensureDirectoryExists<DictationSessionLogError>(folder);
        appendToLogFile(folder, path, data);
    });
}

QCoro::Task<QByteArray> DictationSessionLogStorage::readLog(QUuid sessionId)
{
    return m_queue->run([folder = sessionFolder(m_base, sessionId),
                         path = QDir(m_base).filePath(logFileName(sessionId))] { return readLogFile(folder, path); });
}

QCoro::Task<void> DictationSessionLogStorage::deleteSessionLogs(QUuid sessionId)
{
    return m_queue->run([path = sessionFolder(m_base, sessionId), base = m_base] {
        removeInStorage<DictationSessionLogError>(path, base, ContainedItemKind::fileOrFolder);
    });
}

} // namespace vorela
