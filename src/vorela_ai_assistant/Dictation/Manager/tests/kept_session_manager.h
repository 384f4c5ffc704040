#pragma once
// A kept dictation's manager over stores on disk, for programs that drive whole dictations (the
// killed-dictation helper, the stop benchmark): the recording session over the recorder and
// detector given, speech to text answering "some words" per chunk and "the whole dictation" at the
// end, and an insertion that always succeeds.

#include "Dictation/Manager/processed_stt_session_manager.h"

#include "Database/Cleanup/dictation_file_storages.h"
#include "Dictation/Recognition/SpeechToText/testing/fake_stt.h"

#include "DatabaseKit/sqlite_database_manager.h"

#include <functional>
#include <memory>

namespace vorela::manager_testing {

struct KeptSessionStores
{
    std::shared_ptr<DatabaseKit::SQLiteDatabaseManager> database;
    std::shared_ptr<DictationAudioFileStorage> audio;
    std::shared_ptr<DictationSessionLogStorage> logs;
};

// `onInsert` runs at each insertion, when given.
inline std::shared_ptr<ProcessedSTTSessionManager> keptSessionManager(
    const KeptSessionStores& stores, std::shared_ptr<AudioRecordingKit::AudioRecorder> recorder,
    std::shared_ptr<VADKit::VoiceActivityDetector> detector, std::function<void()> onInsert = {})
{
    auto stt = std::make_shared<FakeSTTSessionService>();
    stt->chunkText = QStringLiteral("some words");
    stt->finalText = QStringLiteral("the whole dictation");
    DictationSessionManagerConfiguration configuration;
    configuration.sessionId = QUuid::createUuid();
    configuration.persistsSession = true;
    configuration.recordSession = RecordSession::create(std::move(recorder), std::move(detector), {});
    configuration.database = stores.database;
    configuration.audioFileStorage = stores.audio;
    configuration.logStorage = stores.logs;
    configuration.sttSessionService = stt;
    ProcessedSTTSessionManager::Parts parts;
    parts.insertText =
        [onInsert = std::move(onInsert)](QString, bool, InsertionPlace,
                                         std::optional<CaptureBoundaryPreparer>) -> QCoro::Task<InsertionReport> {
        if (onInsert)
            onInsert();
        InsertionReport report;
        report.success = true;
        co_return report;
    };
    return ProcessedSTTSessionManager::create(std::move(configuration), std::move(parts));
}

} // namespace vorela::manager_testing
