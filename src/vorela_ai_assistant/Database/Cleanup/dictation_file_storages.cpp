#include "Database/Cleanup/dictation_file_storages.h"

#include "DatabaseKit/database_configuration.h"
#include "DatabaseKit/database_kit_error.h"

#include <QDir>

namespace vorela {

namespace {

QString withUnderlying(const QString& text, const QString& underlying)
{
    return underlying.isEmpty() ? text : text + QStringLiteral(": ") + underlying;
}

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
    std::exception_ptr error;
    try {
        co_await std::move(step);
    } catch (...) {
        error = std::current_exception();
    }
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

DictationFolders DictationFolders::forUser(const QString& userId)
{
    return inUserFolder(DatabaseKit::DatabaseConfiguration::storageDirectoryURL(userId));
}

DictationAudioFileStorage::DictationAudioFileStorage(QString baseDirectoryURL)
    : m_base(std::move(baseDirectoryURL))
    , m_queue(std::make_unique<fdn::SerialQueue>(QStringLiteral("com.vorela.ai-assistant.DictationAudioFileStorage")))
{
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

DictationSessionLogStorage::DictationSessionLogStorage(QString baseDirectoryURL)
    : m_base(std::move(baseDirectoryURL))
    , m_queue(std::make_unique<fdn::SerialQueue>(QStringLiteral("com.vorela.ai-assistant.DictationSessionLogStorage")))
{
}

QCoro::Task<void> DictationSessionLogStorage::deleteSessionLogs(QUuid sessionId)
{
    return m_queue->run([path = sessionFolder(m_base, sessionId), base = m_base] {
        removeInStorage<DictationSessionLogError>(path, base, ContainedItemKind::fileOrFolder);
    });
}

} // namespace vorela
