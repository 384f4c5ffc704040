#include "Dictation/Learning/EditOutbox/edit_analysis_records.h"

#include <gtest/gtest.h>

namespace vorela {
namespace {

using State = EditAnalysisOutboxEntry::DeliveryState;

EditAnalysisOutboxEntry sampleEntry()
{
    EditAnalysisOutboxEntry entry;
    entry.job.captureId = QStringLiteral("cap/1");
    entry.job.originalTranscript = QStringLiteral("a/b \"q\"");
    entry.job.editedTranscript = QStringLiteral("é");
    // Milliseconds are dropped on writing.
    entry.job.createdAt = QDateTime::fromString(QStringLiteral("2026-12-20T10:04:26.750Z"), Qt::ISODateWithMs);
    entry.nextAttemptAt = QDateTime::fromString(QStringLiteral("2026-12-20T10:05:00Z"), Qt::ISODate);
    entry.state = State::retryScheduled;
    entry.attemptCount = 2;
    return entry;
}

TEST(EditAnalysisRecords, EncodesSortedSnakeCaseKeysWithoutAbsentOptionalsAndWholeSecondDates)
{
    EXPECT_EQ(encodeOutboxEntry(sampleEntry()),
              QByteArray(R"({"attempt_count":2,"job":{"capture_id":"cap/1","created_at":"2026-12-20T10:04:26Z",)"
                         R"("edited_transcript":"é","original_transcript":"a/b \"q\""},)"
                         R"("next_attempt_at":"2026-12-20T10:05:00Z","state":"retry_scheduled"})"));
}

TEST(EditAnalysisRecords, DecodesWhatItEncodesWithEveryOptionalAndState)
{
    for (State state : {State::pending, State::retryScheduled, State::deferredUserMismatch, State::terminalFailure,
                        State::answered}) {
        auto entry = sampleEntry();
        if (state == State::answered)
            entry.answer = AnalyzeTranscriptDiffResponse{
                {{QStringLiteral("vorella"), QStringLiteral("Vorela"), 0.9, EditType::nameCorrection, {}, {}}},
                1,
                1,
                7};
        entry.job.createdAt = entry.nextAttemptAt;
        entry.state = state;
        entry.ownerUserHash = QStringLiteral("ab");
        entry.lastFailure = QStringLiteral("http_503");
        entry.job.clientSessionId = QStringLiteral("c");
        entry.job.serverSessionId = QStringLiteral("s");
        const auto decoded = decodeOutboxEntry(encodeOutboxEntry(entry));
        ASSERT_TRUE(decoded) << deliveryStateText(state).toStdString();
        EXPECT_EQ(*decoded, entry);
    }
}

TEST(EditAnalysisRecords, RefusesEntriesThatAreNotWhole)
{
    const QByteArray good = encodeOutboxEntry(sampleEntry());
    const struct
    {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"unknown state", QByteArray(good).replace("retry_scheduled", "delivered")},
        {"no capture id", QByteArray(good).replace("\"capture_id\"", "\"capture\"")},
        {"fractional date", QByteArray(good).replace("10:05:00Z", "10:05:00.5Z")},
        {"local date", QByteArray(good).replace("10:05:00Z", "10:05:00+01:00")},
        {"a fraction of a minute", QByteArray(good).replace("10:05:00Z", "10:05,50Z")},
        {"count as text", QByteArray(good).replace("\"attempt_count\":2", "\"attempt_count\":\"2\"")},
        {"fractional count", QByteArray(good).replace("\"attempt_count\":2", "\"attempt_count\":2.5")},
        {"count past a whole number's range",
         QByteArray(good).replace("\"attempt_count\":2", "\"attempt_count\":8.9e78")},
        {"truncated", good.left(good.size() / 2)},
        {"array", "[1,2]"},
        {"binary", QByteArray("\xff\xfe\x00", 3)},
        {"answered without its answer", QByteArray(good).replace("retry_scheduled", "answered")},
        {"answer not the service's",
         QByteArray(good).replace("{\"attempt_count\"", "{\"answer\":{\"x\":1},\"attempt_count\"")},
        {"answer as text", QByteArray(good).replace("{\"attempt_count\"", "{\"answer\":\"{}\",\"attempt_count\"")},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(decodeOutboxEntry(c.bytes)) << c.name;
}

TEST(EditAnalysisRecords, LinesSkipOnlyTheMalformedOnes)
{
    auto second = sampleEntry();
    second.job.captureId = QStringLiteral("cap/2");
    const QByteArray text = encodeOutboxEntry(sampleEntry()) + "\n{not json\n\n" + encodeOutboxEntry(second) + "\n";
    int skipped = -1;
    const auto entries = decodeOutboxLines(text, &skipped);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].job.captureId, QStringLiteral("cap/1"));
    EXPECT_EQ(entries[1].job.captureId, QStringLiteral("cap/2"));
    EXPECT_EQ(skipped, 1);
}

TEST(EditAnalysisRecords, OwnerHashIsLowerCaseSha256AndEmptyIdsHaveNone)
{
    EXPECT_EQ(sha256HexDigest(QStringLiteral("abc")),
              QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    EXPECT_EQ(sha256HexDigest(QString()), std::nullopt);
}

QString token(const QByteArray& payload)
{
    return QStringLiteral("h.")
        + QString::fromLatin1(payload.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals))
        + QStringLiteral(".s");
}

TEST(EditAnalysisRecords, TokenSubjectIsTheNonEmptySubClaim)
{
    EXPECT_EQ(idTokenSubject(token(R"({"sub":"user-1","x":1})")), QStringLiteral("user-1"));
    const QString noSubject[] = {
        token(R"({"aud":"x"})"),
        token(R"({"sub":""})"),
        token(R"({"sub":5})"),
        token("[]"),
        QStringLiteral("only.two"),
        QStringLiteral("a.%%%.c"),
        QString(),
    };
    for (const auto& t : noSubject)
        EXPECT_EQ(idTokenSubject(t), std::nullopt) << t.toStdString();
}

} // namespace
} // namespace vorela
