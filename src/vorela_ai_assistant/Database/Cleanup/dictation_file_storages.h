#pragma once

// The per-user dictation audio and session log folders: the audio storage saves chunks and
// whole recordings; removal is what the clean-up uses of both.
//
//     <user folder>/DictationAudio/sessions/<SESSION ID>/chunk_000.wav ...
//     <user folder>/DictationAudio/sessions/<SESSION ID>/recording.wav   (while it is captured)
//     <user folder>/DictationAudio/results/<FILE ID>.wav
//     <user folder>/DictationLogs/sessions/<SESSION ID>/...
//
// Each storage does its file work on its own serial queue. Every removal, the storages' and the
// orphan janitor's, goes through removeDictationItem. Saved audio is private: folders 0700,
// files 0600, each written beside its place and renamed over it.

#include "Database/Cleanup/captured_recording.h"
#include "Database/Cleanup/contained_removal.h"
#include "DictationSession/dictation_session_log_storage_protocol.h"
#include "Foundation/log.h"
#include "Foundation/serial_queue.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QUuid>

#include <exception>
#include <memory>
#include <optional>

namespace vorela {

class DictationAudioFileError : public DictationFileError
{
public:
    DictationAudioFileError(Kind kind, QString path, QString underlying = {});

    // "Failed to write audio file at <path>: <underlying>" and the like.
    QString description() const override;
};

// A failed write or removal of `path` as the audio storage reports it: out of space or quota
// (ENOSPC, EDQUOT) is diskFull, refused (EACCES, EPERM, EROFS) is permissionDenied, anything else
// writeFailed with the system's text.
DictationAudioFileError mapWriteError(const QString& path, int errorNumber);

class DictationAudioFileStorageProtocol
{
public:
    virtual ~DictationAudioFileStorageProtocol() = default;
    // Writes the 16-bit PCM as the WAV file "sessions/<SESSION ID>/chunk_%03d.wav", replacing one
    // of the same index, and answers its path. Throws DictationAudioFileError.
    virtual QCoro::Task<QString> saveChunk(QUuid sessionId, qint64 index, QByteArray pcmData, double sampleRate,
                                           qint64 channels) = 0;
    // Writes the bytes of a whole WAV file unchanged as "results/<FILE ID>.wav" and answers its
    // path. Throws DictationAudioFileError.
    virtual QCoro::Task<QString> saveRecordingAudio(QUuid fileId, QByteArray data) = 0;
    // The path that saveRecordingAudio writes for `fileId`; empty for a storage that keeps none.
    virtual QString recordingAudioPath(QUuid /*fileId*/) const { return {}; }
    // Removes the session's chunk folder; a missing folder is no error. Throws DictationAudioFileError.
    virtual QCoro::Task<void> deleteSessionAudio(QUuid sessionId) = 0;
    // Removes the file at `path`; a missing file is no error. Throws DictationAudioFileError.
    virtual QCoro::Task<void> deleteFile(QString path) = 0;

    // The recording as it is captured, "sessions/<SESSION ID>/recording.wav" (captured_recording.h).
    // A storage that keeps none (the defaults) appends nothing and reads none.
    // Appends 16-bit PCM, the file made with its header by the first append. Throws
    // DictationAudioFileError.
    virtual QCoro::Task<void> appendCapturedAudio(QUuid /*sessionId*/, QByteArray /*pcmData*/, double /*sampleRate*/,
                                                  qint64 /*channels*/)
    {
        co_return;
    }
    // What it holds; none when there is no such file or its header is not one this storage
    // writes. Throws DictationAudioFileError when it cannot be read.
    virtual QCoro::Task<std::optional<CapturedRecording>> readCapturedAudio(QUuid /*sessionId*/)
    {
        co_return std::nullopt;
    }
    // Removes it; a missing file is no error. Throws DictationAudioFileError.
    virtual QCoro::Task<void> deleteCapturedAudio(QUuid /*sessionId*/) { co_return; }
};

// A session's folder name: the id as upper-case UUID text.
QString sessionFolderName(const QUuid& sessionId);
// "results/<FILE ID>.wav" in the user's "DictationAudio" folder `audioFolder`.
QString recordingAudioPath(const QString& audioFolder, const QUuid& fileId);

// The dictation folders inside one user's storage folder.
struct DictationFolders
{
    QString user;
    QString audio; // "DictationAudio"
    QString logs; // "DictationLogs"

    static DictationFolders inUserFolder(const QString& userFolder);
    // Throws DatabaseKit::DatabaseKitError for an id that names no storage folder of its own.
    static DictationFolders forUser(const QString& userId);
};

// Removes one item of a user's dictation files: a session's folder or a result audio file below
// `dictationFolder` (the user's "DictationAudio" or "DictationLogs"). That folder is the bound,
// not the user's folder: the database, its journal files and whatever else lies beside the
// dictation folders never go, whatever a stored path or a link says. Blocking; throws
// ContainedRemovalError.
ContainedRemoval removeDictationItem(const QString& path, const QString& dictationFolder, ContainedItemKind kind);

// Awaits one deletion step. A failure becomes the warning `prefix` + `subject` + ": " + the
// error's description, and the caller goes on with its next step.
QCoro::Task<void> attemptStep(const fdn::Logger& logger, QCoro::Task<void> step, QString prefix, QString subject);

// The warning texts of removeSessionFiles, each followed by the session id.
struct SessionFileStepTexts
{
    QString audioFolder;
    QString resultFile;
    QString logFolder;
};

// Removes one session's files: its audio folder, its result audio file when a path is given, then
// its log folder. Each step runs even when the one before failed; failures only reach the log.
QCoro::Task<void> removeSessionFiles(const fdn::Logger& logger, DictationAudioFileStorageProtocol& audioStorage,
                                     DictationSessionLogStorageProtocol& logStorage, QUuid sessionId,
                                     std::optional<QString> resultAudioPath, SessionFileStepTexts texts);

class DictationAudioFileStorage final : public DictationAudioFileStorageProtocol
{
public:
    // `baseDirectoryURL`: the user's "DictationAudio" folder.
    explicit DictationAudioFileStorage(QString baseDirectoryURL);

    const QString& baseDirectoryURL() const { return m_base; }

    QCoro::Task<QString> saveChunk(QUuid sessionId, qint64 index, QByteArray pcmData, double sampleRate,
                                   qint64 channels) override;
    QCoro::Task<QString> saveRecordingAudio(QUuid fileId, QByteArray data) override;
    QString recordingAudioPath(QUuid fileId) const override { return vorela::recordingAudioPath(m_base, fileId); }
    QCoro::Task<void> deleteSessionAudio(QUuid sessionId) override;
    QCoro::Task<void> deleteFile(QString path) override;
    // Private as the chunks are; the header's sizes are rewritten after each append.
    QCoro::Task<void> appendCapturedAudio(QUuid sessionId, QByteArray pcmData, double sampleRate,
                                          qint64 channels) override;
    QCoro::Task<std::optional<CapturedRecording>> readCapturedAudio(QUuid sessionId) override;
    QCoro::Task<void> deleteCapturedAudio(QUuid sessionId) override;

private:
    QString m_base;
    std::unique_ptr<fdn::SerialQueue> m_queue;
};

// For sessions that are not to be kept: saves write nothing and answer the empty path, deletes
// do nothing; nothing fails.
class NoOpDictationAudioFileStorage final : public DictationAudioFileStorageProtocol
{
public:
    QCoro::Task<QString> saveChunk(QUuid sessionId, qint64 index, QByteArray pcmData, double sampleRate,
                                   qint64 channels) override;
    QCoro::Task<QString> saveRecordingAudio(QUuid fileId, QByteArray data) override;
    QCoro::Task<void> deleteSessionAudio(QUuid sessionId) override;
    QCoro::Task<void> deleteFile(QString path) override;
};

class DictationSessionLogStorage final : public DictationSessionLogStorageProtocol
{
public:
    // `baseDirectoryURL`: the user's "DictationLogs" folder.
    explicit DictationSessionLogStorage(QString baseDirectoryURL);

    const QString& baseDirectoryURL() const { return m_base; }

    // The log file that a storage over `userId`'s "DictationLogs" writes for the session.
    // Throws DatabaseKit::DatabaseKitError for an id that names no storage folder of its own.
    static QString logFileURL(const QUuid& sessionId, const QString& userId);
    // "sessions/<SESSION ID>/session.log", relative to the "DictationLogs" folder.
    static QString logFileName(const QUuid& sessionId);

    // The file is 0600 and opened O_APPEND, its folders 0700; neither is reached through a link.
    QCoro::Task<void> appendLog(QByteArray data, QUuid sessionId) override;
    QCoro::Task<QByteArray> readLog(QUuid sessionId) override;
    QCoro::Task<void> deleteSessionLogs(QUuid sessionId) override;

private:
    QString m_base;
    std::unique_ptr<fdn::SerialQueue> m_queue;
};

} // namespace vorela
