#pragma once
// The session's row and audio in the stores: the deferred insert of the new row, the recording
// as it is captured, the final and failure writes, and the purge that removes audio, row and log.
// After a purge nothing writes the row again. The session is live for the process's sweep while
// the keeper or its insert lasts. A write that fails is noted, so that the user can be told what
// was not kept. Main thread only.

#include "Database/DictationSessions/dictation_session_storage.h"
#include "Database/DictationSessions/live_dictation_sessions.h"
#include "Dictation/Contracts/Manager/dictation_session_manager_configuration.h"
#include "DictationFlow/dictation_state_types.h"

#include "Foundation/task.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <exception>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace vorela {

class SessionRecordKeeper final : public std::enable_shared_from_this<SessionRecordKeeper>
{
public:
    using ReportCleanupFailure = std::function<void(const QString& step, std::exception_ptr)>;

    // Absent `storage`: the configuration's database when it names one, else a store that keeps
    // nothing; absent audio storage: one that keeps nothing.
    SessionRecordKeeper(const DictationSessionManagerConfiguration& configuration,
                        std::shared_ptr<DictationSessionStorage> storage);

    DictationSessionStorage& storage() const { return *m_storage; }
    DictationAudioFileStorageProtocol& audioFiles() const { return *m_audioFiles; }

    // Inserts the new row in a task of its own; a failure is only logged. Skipped once the
    // keeper is gone.
    void startDeferredInsert(DictationSession session);
    // Done once the deferred insert has ended.
    fdn::AnyTask deferredInsertTask() const { return m_deferredInsert; }

    // Saves the whole recording (a WAV file) and answers its path; a purge removes every recording
    // saved this way, and one whose save ends after the purge goes at once. A recording a full
    // disk refused while the row is held is held with it (`HeldHistoryRows`) and answers the path
    // it is written at once there is room. Throws the store's error.
    QCoro::Task<QString> saveRecording(QByteArray wav);

    // Appends to the recording as captured, which a crash leaves for the next start's sweep;
    // nothing once the row is final or purged. A failure is logged, and the appends stop: a gap
    // would join audio that was never said together.
    QCoro::Task<void> keepCaptured(QByteArray pcm, double sampleRate, std::int64_t channels);
    bool isPurged() const { return m_purged; }
    // Upserts the row unless the session was purged; a failure is noted and thrown on. A row that
    // holds what was captured (its text or its whole recording) no longer needs the captured
    // recording, which goes; one that holds both its text and its whole recording no longer
    // needs its chunks either (Retry reads the recording), and the session's folder goes.
    QCoro::Task<void> storeFinal(DictationSession session);
    // `session` as its final write stores it: a success that holds its whole recording names no
    // chunk file, since the chunks go once it is stored.
    static DictationSession finalForm(DictationSession session);

    // What a failed write could not keep.
    enum class Unsaved { chunkAudio, recording, row };
    void noteUnsaved(Unsaved what, const std::exception_ptr& error);
    // What of the session was not kept, judged with its last `record`; none when no write failed
    // and the row was stored. A row held until the database opens is told as going in later.
    std::optional<DictationFlow::DictationNotKept> notKept(const std::optional<DictationSession>& record) const;
    // Whether `error` is, or carries, a write refused for want of space or quota.
    static bool isOutOfSpace(const std::exception_ptr& error);
    // Once: waits for the deferred insert, then deletes the audio (the chunks' folder and every
    // recording saved through this keeper), the row and (after the logger
    // is finalized) the log; each failure is logged and reported by its step ("audio",
    // "db_row", "session_log") and the next step still runs.
    QCoro::Task<void> purge(std::shared_ptr<DictationSessionLogging> logger);

private:
    // The path `wav` is held for, written there once there is room; empty when it is not held.
    QString holdRefused(const QUuid& fileId, const QByteArray& wav, const std::exception_ptr& refused);
    // The worst of the audio that a failed write lost, judged with `record`.
    std::optional<DictationFlow::DictationNotKept::What> audioNotKept(
        const std::optional<DictationSession>& record) const;

    const QUuid m_sessionId;
    const std::shared_ptr<const LiveDictationSessions::Claim> m_live;
    const std::shared_ptr<DictationSessionStorage> m_storage;
    const std::shared_ptr<DictationAudioFileStorageProtocol> m_audioFiles;
    const std::shared_ptr<DictationSessionLogStorageProtocol> m_logStorage;
    const ReportCleanupFailure m_reportCleanupFailure;
    fdn::AnyTask m_deferredInsert;
    const QString m_owner;
    QStringList m_savedRecordings;
    // Those of them held until there is room.
    QStringList m_heldRecordings;
    bool m_purged = false;
    bool m_capturing = true;
    bool m_audioUnsaved = false;
    bool m_rowUnsaved = false;
    bool m_rowHeld = false;
    bool m_outOfSpace = false;
};

} // namespace vorela
