#include "Dictation/Manager/recording_keeper_p.h"

#include "Dictation/Manager/live_session_p.h"
#include "Dictation/Manager/manager_log_p.h"
#include "Dictation/Manager/session_record_keeper_p.h"

#include "Database/Cleanup/dictation_file_storages.h"

#include "Foundation/attempt.h"

namespace vorela {

using namespace manager_detail;

RecordingKeeper::RecordingKeeper(std::shared_ptr<LiveSession> session, std::shared_ptr<SessionRecordKeeper> records)
    : m_session(std::move(session))
    , m_records(std::move(records))
{
}

QCoro::Task<QString> RecordingKeeper::save(QByteArray audio) const
{
    QString path = co_await m_records->saveRecording(audio);
    co_return path;
}

QCoro::Task<void> RecordingKeeper::storeProcessing(RecordSessionResult result, std::optional<QString> path) const
{
    if (!m_session->record())
        co_return;
    const DictationSession processing = m_session->enterProcessing(result, path);
    co_await m_records->storage().updateSession(processing);
}

QCoro::Task<void> RecordingKeeper::attach(RecordSessionResult result) const
{
    auto warn = [this](const std::exception_ptr& error) {
        processLog().warning(QStringLiteral("Overlapped full-audio persistence failed: ") + describe(error));
        log(SessionLogCategory::session, QStringLiteral("Overlapped full-audio persistence failed"),
            {{QStringLiteral("error"), describe(error)}});
    };
    QString path;
    try {
        path = co_await m_records->saveRecording(result.audioData);
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        warn(failure);
        m_records->noteUnsaved(SessionRecordKeeper::Unsaved::recording, failure);
        co_return;
    }
    std::optional<DictationSession>& record = m_session->record();
    if (!record)
        co_return;
    record = record->withAudioFilePath(path);
    if (m_records->isPurged())
        co_return;
    const DictationSession updated = *record;
    try {
        co_await m_records->storage().updateSession(updated);
    } catch (...) {
        warn(std::current_exception());
    }
}

QCoro::Task<void> RecordingKeeper::keepInterrupted(RecordSessionResult result) const
{
    std::optional<QString> path;
    auto saveRecordingAudioCall = [&] { return m_records->saveRecording(result.audioData); };
    auto saveRecordingAudioAttempt = co_await fdn::attempt(saveRecordingAudioCall);
    std::move(saveRecordingAudioAttempt).into(path);
    if (path && m_session->record()) {
        const DictationSession preserved = m_session->enterProcessing(result, path);
        auto updateSessionCall = [&] { return m_records->storage().updateSession(preserved); };
        co_await fdn::attempt(updateSessionCall);
    }
    processLog().info(QStringLiteral("Preserved recorded audio on session interruption"));
    log(SessionLogCategory::audio, QStringLiteral("preserveRecordedAudio: preserved audio saved"));
}

QCoro::Task<void> RecordingKeeper::keepInterruptedFrom(std::shared_ptr<RecordSession> recording) const
{
    const RecordSessionState state = recording->state();
    using Kind = RecordSessionState::Kind;
    const bool canStop = state.kind() == Kind::recording || state.kind() == Kind::microphoneDisconnected
        || state.kind() == Kind::noMicSignal;
    const bool isActive = state.kind() == Kind::recording || state.kind() == Kind::noMicSignal;
    log(SessionLogCategory::audio, QStringLiteral("preserveRecordedAudio"),
        {{QStringLiteral("recordSessionState"), state.textForm()},
         {QStringLiteral("canStop"), boolText(canStop)},
         {QStringLiteral("isActive"), boolText(isActive)}});
    if (!canStop) {
        log(SessionLogCategory::audio, QStringLiteral("preserveRecordedAudio: no audio to preserve"));
        co_return;
    }
    std::optional<RecordSessionResult> result;
    std::exception_ptr stopFailure;
    try {
        result = co_await recording->stop();
    } catch (...) {
        stopFailure = std::current_exception();
    }
    if (stopFailure) {
        processLog().warning(QStringLiteral("Could not preserve full audio (stop failed): ") + describe(stopFailure)
                             + QStringLiteral(". Chunk files on disk remain available."));
        log(SessionLogCategory::audio,
            QStringLiteral("preserveRecordedAudio: preserve failed - falling back to chunk files on disk"),
            {{QStringLiteral("error"), describe(stopFailure)}});
        co_await recording->cancel();
        co_return;
    }
    co_await keepInterrupted(std::move(*result));
}

QCoro::Task<void> RecordingKeeper::storeFailed(std::optional<QByteArray> audio) const
{
    std::optional<DictationSession>& record = m_session->record();
    if (!record)
        co_return;
    DictationSession stored = *record;
    stored.status = DictationSession::Status::failed;
    if (audio) {
        std::optional<QString> path;
        auto saveRecordingAudioCall = [&] { return m_records->saveRecording(*audio); };
        auto saveRecordingAudioAttempt = co_await fdn::attempt(saveRecordingAudioCall);
        std::move(saveRecordingAudioAttempt).into(path);
        if (path) {
            DictationSession kept = *record;
            kept.status = DictationSession::Status::processing;
            kept.audioFilePath = *path;
            kept.duration = 0;
            kept.sampleRate = 0;
            kept.channels = 0;
            kept.completedAt.reset();
            record = kept;
            stored = kept;
            stored.status = DictationSession::Status::failed;
        }
    }
    auto storeFinalRecordCall = [&] { return m_records->storeFinal(stored); };
    co_await fdn::attempt(storeFinalRecordCall);
}

void RecordingKeeper::log(SessionLogCategory category, const QString& message, const SessionLogMetadata& metadata) const
{
    if (m_logger)
        m_logger->log(category, message, metadata);
}

} // namespace vorela
