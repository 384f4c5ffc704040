#pragma once

// One dictation as stored in the user's session history: one row of dictation_sessions. Its
// chunks are kept as one JSON text in the column chunks_json. A value: every change is made on a
// copy that the caller then stores.

#include "DatabaseKit/table_schema_builder.h"
#include "DictationSession/dictation_strategy_type.h"
#include "Foundation/json.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace vorela {

struct DictationSession
{
    // The Home timeline lists only succeeded and failed sessions.
    enum class Status { recording, processing, succeeded, failed };

    // One saved audio chunk and its transcription.
    struct Chunk
    {
        enum class TranscriptionStatus { pending, processing, completed, failed };

        // Equals the id of the chunk handed to speech to text.
        QUuid id{};
        qint64 index = 0;
        // Empty once the audio clean-up has removed the file.
        QString audioFilePath{};
        // Seconds on the recording's time line.
        double startTime = 0;
        double endTime = 0;
        std::optional<QString> transcriptionText{};
        TranscriptionStatus transcriptionStatus = TranscriptionStatus::pending;
        std::optional<QString> transcriptionErrorMessage{};

        friend bool operator==(const Chunk&, const Chunk&) = default;
    };

    QUuid id{};
    QDateTime startedAt{};
    Status status = Status::recording;
    DictationStrategyType strategyType = DictationStrategyType::processedSTT;
    QList<Chunk> chunks{};
    std::optional<QString> audioFilePath{};
    std::optional<QString> transcriptionText{};
    // Seconds.
    std::optional<double> duration{};
    // Hertz.
    std::optional<double> sampleRate{};
    std::optional<qint64> channels{};
    std::optional<QDateTime> completedAt{};
    // The application in front when the session was built.
    std::optional<QString> targetAppName{};
    std::optional<QString> targetAppBundleId{};
    // The application that received the text.
    std::optional<QString> insertionAppName{};
    std::optional<QString> insertionAppBundleId{};
    // The speech-to-text engine that produced the transcript.
    std::optional<QString> usedSTTEngine{};

    DictationSession appendingChunk(Chunk chunk) const;
    // The first chunk with the same id replaced; an unknown id changes nothing.
    DictationSession updatingChunk(const Chunk& chunk) const;
    DictationSession withAudioFilePath(QString path) const;
    // Succeeded with `transcription`, completed at `now`.
    DictationSession completed(QString transcription, QDateTime now = QDateTime::currentDateTimeUtc()) const;
    DictationSession withInsertionApp(std::optional<QString> name, std::optional<QString> bundleId) const;
    // A copy without audio: no session file, and every chunk's file path empty; the chunks stay.
    DictationSession withAudioRemoved() const;

    // The completed chunks' texts in index order (stable), joined by single spaces, untrimmed.
    QString completedChunkTranscription() const;

    static QString tableName() { return QStringLiteral("dictation_sessions"); }
    static void defineSchema(DatabaseKit::TableSchemaBuilder& t);

    friend bool operator==(const DictationSession&, const DictationSession&) = default;
};

FDN_JSON_ENUM(DictationSession::Status, recording, processing, succeeded, failed)
FDN_JSON_ENUM(DictationSession::Chunk::TranscriptionStatus, pending, processing, completed, failed)
FDN_JSON_FIELDS(DictationSession::Chunk, id, index, audioFilePath, startTime, endTime, transcriptionText,
                transcriptionStatus, transcriptionErrorMessage)

} // namespace vorela

// The stored form: the chunks as one JSON text under "chunksJson" ("[]" when they cannot be
// written), and a row whose chunks cannot be read keeps the rest of its fields with no chunks.
// Any strategy text reads as processedSTT.
template<>
struct fdn::JsonCoding<vorela::DictationSession>
{
    static QJsonValue encode(const vorela::DictationSession& session, const JsonEncoder& encoder);
    static vorela::DictationSession decode(const QJsonValue& value, const JsonDecoder& decoder);
};
