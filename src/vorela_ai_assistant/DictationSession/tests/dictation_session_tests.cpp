#include "DictationSession/dictation_session.h"

#include "DatabaseKit/record_coding.h"
#include "DatabaseKit/storable_record.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace vorela {
namespace {

using Chunk = DictationSession::Chunk;
using ChunkStatus = Chunk::TranscriptionStatus;

static_assert(DatabaseKit::StorableRecord<DictationSession>);

Chunk chunk(qint64 index, ChunkStatus status, std::optional<QString> text)
{
    Chunk c;
    c.id = QUuid::createUuid();
    c.index = index;
    c.audioFilePath = QStringLiteral("/audio/chunk_%1.wav").arg(index);
    c.startTime = double(index);
    c.endTime = double(index) + 0.75;
    c.transcriptionText = std::move(text);
    c.transcriptionStatus = status;
    return c;
}

DictationSession everyFieldSet()
{
    DictationSession s;
    s.id = QUuid::createUuid();
    s.startedAt = QDateTime::fromMSecsSinceEpoch(1700000000123, QTimeZone::utc());
    s.status = DictationSession::Status::failed;
    Chunk failed = chunk(1, ChunkStatus::failed, std::nullopt);
    failed.transcriptionErrorMessage = QStringLiteral("timed out");
    s.chunks = {chunk(0, ChunkStatus::completed, QStringLiteral("hello")), failed};
    s.audioFilePath = QStringLiteral("/audio/results/A.wav");
    s.transcriptionText = QStringLiteral("hello");
    s.duration = 2.5;
    s.sampleRate = 16000;
    s.channels = 1;
    s.completedAt = QDateTime::fromMSecsSinceEpoch(1700000003456, QTimeZone::utc());
    s.targetAppName = QStringLiteral("Text Editor");
    s.targetAppBundleId = QStringLiteral("org.gnome.TextEditor");
    s.insertionAppName = QStringLiteral("Terminal");
    s.insertionAppBundleId = QStringLiteral("org.gnome.Terminal");
    s.usedSTTEngine = QStringLiteral("Vorela Cloud");
    return s;
}

QJsonObject stored(const DictationSession& s)
{
    return DatabaseKit::recordEncoder().toValue(s).toObject();
}

DictationSession read(const QJsonObject& object)
{
    return DatabaseKit::recordDecoder().fromValue<DictationSession>(object);
}

QStringList schemaColumns()
{
    DatabaseKit::TableSchemaBuilder builder;
    DictationSession::defineSchema(builder);
    QStringList names;
    for (const DatabaseKit::TableColumn& column : builder.columns())
        names.append(column.name);
    return names;
}

TEST(DictationSessionTest, CompletedChunkTextIsJoinedInIndexOrderUntrimmed)
{
    const auto c = [](qint64 index, ChunkStatus status, std::optional<QString> text) {
        return chunk(index, status, std::move(text));
    };
    const ChunkStatus done = ChunkStatus::completed;
    const struct
    {
        const char* name;
        QList<Chunk> chunks;
        const char* expected;
    } cases[] = {
        {"stored out of order",
         {c(2, done, QStringLiteral("c")), c(0, done, QStringLiteral("a")), c(1, done, QStringLiteral("b"))},
         "a b c"},
        {"a failed chunk is left out",
         {c(2, done, QStringLiteral("c")), c(0, done, QStringLiteral("a")), c(1, ChunkStatus::failed, std::nullopt)},
         "a c"},
        {"an empty text keeps its separator",
         {c(2, done, QStringLiteral("c")), c(0, done, QStringLiteral("a")), c(1, done, QString())},
         "a  c"},
        {"a completed chunk without text is skipped",
         {c(0, done, QStringLiteral("a")), c(1, done, std::nullopt), c(2, done, QStringLiteral("c"))},
         "a c"},
        {"pending and processing chunks do not count",
         {c(0, ChunkStatus::pending, QStringLiteral("x")), c(1, ChunkStatus::processing, QStringLiteral("y"))},
         ""},
        {"equal indexes keep their stored order",
         {c(1, done, QStringLiteral("second")), c(0, done, QStringLiteral(" first ")),
          c(1, done, QStringLiteral("third"))},
         " first  second third"},
        {"no chunks", {}, ""},
    };
    for (const auto& t : cases) {
        DictationSession s;
        s.chunks = t.chunks;
        EXPECT_EQ(s.completedChunkTranscription().toStdString(), t.expected) << t.name;
    }
}

TEST(DictationSessionTest, DerivedCopiesChangeOnlyTheirOwnFields)
{
    const DictationSession original = everyFieldSet();

    EXPECT_EQ(original.updatingChunk(chunk(0, ChunkStatus::completed, QStringLiteral("other"))), original);
    Chunk changed = original.chunks[1];
    changed.transcriptionStatus = ChunkStatus::completed;
    changed.transcriptionText = QStringLiteral("world");
    const DictationSession updated = original.updatingChunk(changed);
    EXPECT_EQ(updated.chunks, (QList<Chunk>{original.chunks[0], changed}));
    EXPECT_EQ(updated.completedChunkTranscription(), QStringLiteral("hello world"));
    EXPECT_EQ(original.chunks[1].transcriptionStatus, ChunkStatus::failed);

    // Chunks are compared by every field.
    Chunk otherMessage = original.chunks[1];
    otherMessage.transcriptionErrorMessage = QStringLiteral("refused");
    EXPECT_NE(original.updatingChunk(otherMessage), original);

    const Chunk added = chunk(2, ChunkStatus::pending, std::nullopt);
    EXPECT_EQ(original.appendingChunk(added).chunks, (QList<Chunk>{original.chunks[0], original.chunks[1], added}));

    const QDateTime now = QDateTime::fromMSecsSinceEpoch(1700000009000, QTimeZone::utc());
    DictationSession expected = original;
    expected.status = DictationSession::Status::succeeded;
    expected.transcriptionText = QStringLiteral("final");
    expected.completedAt = now;
    EXPECT_EQ(original.completed(QStringLiteral("final"), now), expected);

    expected = original;
    expected.insertionAppName = std::nullopt;
    expected.insertionAppBundleId = QStringLiteral("org.example.Editor");
    EXPECT_EQ(original.withInsertionApp(std::nullopt, QStringLiteral("org.example.Editor")), expected);

    expected = original;
    expected.audioFilePath = QStringLiteral("/audio/results/B.wav");
    EXPECT_EQ(original.withAudioFilePath(QStringLiteral("/audio/results/B.wav")), expected);

    const DictationSession stripped = original.withAudioRemoved();
    expected = original;
    expected.audioFilePath.reset();
    for (Chunk& c : expected.chunks)
        c.audioFilePath.clear();
    EXPECT_EQ(stripped, expected);
}

TEST(DictationSessionTest, TheStoredFormHasOneKeyPerColumnAndAbsentValuesHaveNone)
{
    QStringList keys = stored(everyFieldSet()).keys();
    QStringList columns = schemaColumns();
    keys.sort();
    columns.sort();
    EXPECT_EQ(keys, columns);

    DictationSession fresh;
    fresh.id = QUuid::createUuid();
    fresh.startedAt = QDateTime::fromMSecsSinceEpoch(1500, QTimeZone::utc());
    const QJsonObject minimal = stored(fresh);
    EXPECT_EQ(minimal.keys(), (QStringList{"chunks_json", "id", "started_at", "status", "strategy_type"}));
    EXPECT_EQ(minimal.value(QStringLiteral("chunks_json")), QJsonValue(QStringLiteral("[]")));
    EXPECT_EQ(minimal.value(QStringLiteral("status")), QJsonValue(QStringLiteral("recording")));
    EXPECT_EQ(minimal.value(QStringLiteral("strategy_type")), QJsonValue(QStringLiteral("processedSTT")));
    EXPECT_EQ(minimal.value(QStringLiteral("started_at")), QJsonValue(1.5));
    EXPECT_EQ(minimal.value(QStringLiteral("id")), QJsonValue(fresh.id.toString(QUuid::WithoutBraces).toUpper()));
}

TEST(DictationSessionTest, ChunksAreWrittenWithTheirOwnKeysAndReadBack)
{
    const DictationSession s = everyFieldSet();
    const QJsonObject object = stored(s);
    const QJsonArray chunks =
        QJsonDocument::fromJson(object.value(QStringLiteral("chunks_json")).toString().toUtf8()).array();
    ASSERT_EQ(chunks.size(), 2);
    const QJsonObject completed = chunks[0].toObject();
    EXPECT_EQ(completed.keys(),
              (QStringList{"audioFilePath", "endTime", "id", "index", "startTime", "transcriptionStatus",
                           "transcriptionText"}));
    EXPECT_EQ(completed.value(QStringLiteral("id")).toString(),
              s.chunks[0].id.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(completed.value(QStringLiteral("transcriptionStatus")), QJsonValue(QStringLiteral("completed")));
    EXPECT_EQ(completed.value(QStringLiteral("endTime")), QJsonValue(0.75));
    const QJsonObject failed = chunks[1].toObject();
    EXPECT_EQ(failed.value(QStringLiteral("transcriptionErrorMessage")), QJsonValue(QStringLiteral("timed out")));
    EXPECT_FALSE(failed.contains(QStringLiteral("transcriptionText")));

    EXPECT_EQ(read(object), s);
}

TEST(DictationSessionTest, ABrokenChunkListReadsAsNoChunksWithTheRestIntact)
{
    const DictationSession s = everyFieldSet();
    const QString chunkId = s.chunks[0].id.toString(QUuid::WithoutBraces).toUpper();
    const auto chunkText = [&](const char* status, bool withIndex) -> QString {
        return QStringLiteral(R"([{"id":"%1",%2"audioFilePath":"/a.wav","startTime":0,"endTime":1,)"
                              R"("transcriptionStatus":"%3"}])")
            .arg(chunkId, withIndex ? QStringLiteral(R"("index":0,)") : QString(), QString::fromUtf8(status));
    };
    const struct
    {
        const char* name;
        QJsonValue value;
        qsizetype chunks;
    } cases[] = {
        {"absent", QJsonValue(QJsonValue::Undefined), 0},
        {"null", QJsonValue(QJsonValue::Null), 0},
        {"not JSON", QJsonValue(QStringLiteral("[{\"id\":")), 0},
        {"an object", QJsonValue(QStringLiteral("{}")), 0},
        {"a number", QJsonValue(42), 0},
        {"an array of numbers", QJsonValue(QStringLiteral("[1, 2]")), 0},
        {"a chunk without its index", QJsonValue(chunkText("completed", false)), 0},
        {"an unknown transcription status", QJsonValue(chunkText("queued", true)), 0},
        {"a whole chunk", QJsonValue(chunkText("processing", true)), 1},
    };
    for (const auto& t : cases) {
        QJsonObject object = stored(s);
        object.remove(QStringLiteral("chunks_json"));
        if (!t.value.isUndefined())
            object.insert(QStringLiteral("chunks_json"), t.value);
        DictationSession readBack;
        ASSERT_NO_THROW(readBack = read(object)) << t.name;
        EXPECT_EQ(readBack.chunks.size(), t.chunks) << t.name;
        DictationSession expected = s;
        expected.chunks = readBack.chunks;
        EXPECT_EQ(readBack, expected) << t.name;
    }
}

TEST(DictationSessionTest, TheFourRequiredFieldsMustReadAndAnyStrategyTextIsTheOne)
{
    const QJsonObject good = stored(everyFieldSet());
    const auto without = [&](const char* key) {
        QJsonObject object = good;
        object.remove(QString::fromUtf8(key));
        return object;
    };
    const auto with = [&](const char* key, QJsonValue value) {
        QJsonObject object = good;
        object.insert(QString::fromUtf8(key), value);
        return object;
    };
    const struct
    {
        const char* name;
        QJsonObject object;
    } refused[] = {
        {"no id", without("id")},
        {"no start", without("started_at")},
        {"no status", without("status")},
        {"no strategy", without("strategy_type")},
        {"a null status", with("status", QJsonValue(QJsonValue::Null))},
        {"an unknown status", with("status", QStringLiteral("done"))},
        {"a strategy that is not text", with("strategy_type", 3)},
    };
    for (const auto& t : refused)
        EXPECT_THROW(read(t.object), fdn::DecodingError) << t.name;

    EXPECT_EQ(read(with("strategy_type", QStringLiteral("streaming"))).strategyType,
              DictationStrategyType::processedSTT);
    // Null optional columns read as none.
    const DictationSession nulls = read(with("used_stt_engine", QJsonValue(QJsonValue::Null)));
    EXPECT_EQ(nulls.usedSTTEngine, std::nullopt);
}

} // namespace
} // namespace vorela
