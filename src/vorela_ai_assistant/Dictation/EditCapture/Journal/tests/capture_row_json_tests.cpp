#include "Dictation/EditCapture/Journal/capture_row_json.h"
#include "Dictation/EditCapture/Journal/capture_storage.h"
#include "Foundation/json.h"

#include <gtest/gtest.h>

#include <limits>

namespace vorela {
namespace {

using oracle_core::LifecycleState;

oracle_core::CaptureRow fullRow()
{
    oracle_core::CaptureRow row;
    row.header.captureId = "cap-1";
    row.header.clientSessionId = "8C2D1F3E-0000-4000-8000-000000000001";
    row.header.serverSessionId = "srv/1";
    row.header.clientName = "vorela-linux";
    row.header.clientVersion = "1.2.3";
    row.header.captureVersion = "2";
    row.header.captureStartedAt = "2026-12-20T10:00:00.000Z";
    row.header.bundleId = "org.gnome.gedit";
    row.outcome.lifecycleState = LifecycleState::emitted;
    row.outcome.lifecycleReason = "idle_timeout";
    row.outcome.edited = true;
    row.outcome.afterLen = 42;
    row.outcome.timeToFirstChangeMs = 1200;
    row.outcome.timeToLastChangeMs = std::numeric_limits<std::uint64_t>::max();
    row.outcome.changeCount = 3;
    return row;
}

oracle_core::CaptureRow minimalRow(const std::string& id = "cap-min")
{
    oracle_core::CaptureRow row;
    row.header.captureId = id;
    row.header.clientSessionId = "s";
    row.header.clientName = "vorela-linux";
    row.header.clientVersion = "1";
    row.header.captureVersion = "2";
    row.header.captureStartedAt = "t";
    row.outcome.lifecycleState = LifecycleState::notArmed;
    return row;
}

TEST(CaptureRowJson, WritesKeysInAscendingOrderWithSlashesUnescapedAndAbsentOptionalsLeftOut)
{
    EXPECT_EQ(encodeCaptureRow(fullRow()).toStdString(),
              R"({"after_len":42,"bundle_id":"org.gnome.gedit","capture_id":"cap-1",)"
              R"("capture_started_at":"2026-12-20T10:00:00.000Z","capture_version":"2","change_count":3,)"
              R"("client_name":"vorela-linux","client_session_id":"8C2D1F3E-0000-4000-8000-000000000001",)"
              R"("client_version":"1.2.3","edited":true,"lifecycle_reason":"idle_timeout",)"
              R"("lifecycle_state":"emitted","server_session_id":"srv/1","time_to_first_change_ms":1200,)"
              R"("time_to_last_change_ms":18446744073709551615})");
    EXPECT_EQ(encodeCaptureRow(minimalRow()).toStdString(),
              R"({"capture_id":"cap-min","capture_started_at":"t","capture_version":"2","change_count":0,)"
              R"("client_name":"vorela-linux","client_session_id":"s","client_version":"1","edited":false,)"
              R"("lifecycle_state":"not_armed"})");
}

TEST(CaptureRowJson, ReadsBackWhatItWritesForEveryState)
{
    for (auto state : {LifecycleState::notArmed, LifecycleState::completedClean, LifecycleState::suppressed,
                       LifecycleState::emitted, LifecycleState::aborted}) {
        auto row = fullRow();
        row.outcome.timeToLastChangeMs = 7;
        row.outcome.lifecycleState = state;
        EXPECT_EQ(decodeCaptureRow(encodeCaptureRow(row)), row) << lifecycleStateName(state).toStdString();
    }
    EXPECT_EQ(decodeCaptureRow(encodeCaptureRow(minimalRow())), minimalRow());
}

TEST(CaptureRowJson, OlderKeysReadAsTheCurrentOnes)
{
    const QByteArray older = R"({"capture_id":"cap-min","timestamp":"t","capture_version":"2","change_count":0,)"
                             R"("client_name":"vorela-linux","local_session_id":"s","app_version":"1",)"
                             R"("edited":false,"lifecycle_state":"not_armed","unknown_key":[1]})";
    EXPECT_EQ(decodeCaptureRow(older), minimalRow());
}

TEST(CaptureRowJson, RefusesRowsThatBreakTheReadRules)
{
    struct Case
    {
        const char* name;
        const char* json;
    };
    const Case cases[] = {
        {"not an object", "[1]"},
        {"no capture id",
         R"({"capture_started_at":"t","capture_version":"2","change_count":0,"client_name":"n",)"
         R"("client_session_id":"s","client_version":"1","edited":false,"lifecycle_state":"emitted"})"},
        {"no session id either way",
         R"({"capture_id":"c","capture_started_at":"t","capture_version":"2","change_count":0,"client_name":"n",)"
         R"("client_version":"1","edited":false,"lifecycle_state":"emitted"})"},
        {"negative change count",
         R"({"capture_id":"c","capture_started_at":"t","capture_version":"2","change_count":-1,"client_name":"n",)"
         R"("client_session_id":"s","client_version":"1","edited":false,"lifecycle_state":"emitted"})"},
        {"change count beyond 32 bits",
         R"({"capture_id":"c","capture_started_at":"t","capture_version":"2","change_count":4294967296,)"
         R"("client_name":"n","client_session_id":"s","client_version":"1","edited":false,"lifecycle_state":"emitted"})"},
        {"edited as text",
         R"({"capture_id":"c","capture_started_at":"t","capture_version":"2","change_count":0,"client_name":"n",)"
         R"("client_session_id":"s","client_version":"1","edited":"yes","lifecycle_state":"emitted"})"},
        {"negative length",
         R"({"after_len":-3,"capture_id":"c","capture_started_at":"t","capture_version":"2","change_count":0,)"
         R"("client_name":"n","client_session_id":"s","client_version":"1","edited":false,"lifecycle_state":"emitted"})"},
    };
    for (const Case& c : cases)
        EXPECT_THROW(decodeCaptureRow(QByteArray(c.json)), fdn::DecodingError) << c.name;
}

TEST(CaptureRowJson, AnUnknownLifecycleStateNamesTheKeyAndTheValue)
{
    const QByteArray json =
        R"({"capture_id":"c","capture_started_at":"t","capture_version":"2","change_count":0,"client_name":"n",)"
        R"("client_session_id":"s","client_version":"1","edited":false,"lifecycle_state":"exploded"})";
    try {
        decodeCaptureRow(json);
        FAIL() << "decoded";
    } catch (const fdn::DecodingError& e) {
        EXPECT_EQ(e.kind(), fdn::DecodingError::Kind::dataCorrupted);
        EXPECT_EQ(e.description().toStdString(), "unknown lifecycle_state: exploded");
        EXPECT_EQ(e.codingPath(), QStringList{QStringLiteral("lifecycle_state")});
    }
}

TEST(OwnerHash, IsTheLowercaseSha256OfTheUtf8TextAndNoneForEmpty)
{
    EXPECT_EQ(sha256HexDigest(QStringLiteral("abc")).value().toStdString(),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // Hashed as UTF-8 bytes, not as UTF-16.
    EXPECT_EQ(sha256HexDigest(QString::fromUtf8("\xc3\xa9")).value().toStdString(),
              "4a99557e4033c3539de2eb65472017cad5f9557f7a0625a09f1c3f6e2ba69c4c");
    EXPECT_FALSE(sha256HexDigest(QString()).has_value());
}

QByteArray line(const oracle_core::CaptureRow& row, const char* extra = "")
{
    QByteArray json = encodeCaptureRow(row);
    json.chop(1);
    return json + extra + "}";
}

QByteArray remove(const char* id)
{
    return QByteArray(R"({"_capture_outbox_operation":"remove","capture_id":")") + id + "\"}";
}

TEST(OlderJournalReplay, FirstCopyWinsUntilRemovedAndARequeuedRowTakesItsNewPlace)
{
    auto a1 = minimalRow("A");
    auto a2 = minimalRow("A");
    a2.outcome.changeCount = 2;
    auto a3 = minimalRow("A");
    a3.outcome.changeCount = 3;
    const auto b = minimalRow("B");

    auto replay = replayJournalLines(line(a1) + "\n" + line(a2) + "\n" + remove("A") + "\n" + line(a3) + "\n");
    ASSERT_EQ(replay.entries.size(), 1u);
    EXPECT_EQ(replay.entries[0].row, a3);
    EXPECT_EQ(replay.lineCount, 4);

    replay = replayJournalLines(line(a1) + "\n" + line(b) + "\n" + remove("A") + "\n" + line(a1) + "\n"
                                + remove("never") + "\n\n");
    ASSERT_EQ(replay.entries.size(), 2u);
    EXPECT_EQ(replay.entries[0].row.header.captureId, "B");
    EXPECT_EQ(replay.entries[1].row.header.captureId, "A");
    EXPECT_EQ(replay.lineCount, 5);
    EXPECT_EQ(replay.corruptLineCount, 0);
}

TEST(OlderJournalReplay, CountsBadLinesAsCorruptAndKeepsTheRest)
{
    const QByteArray bad[] = {
        R"({"_capture_outbox_operation":"remove"})",
        R"({"_capture_outbox_operation":"remove","capture_id":""})",
        R"({"_capture_outbox_operation":"purge","capture_id":"A"})",
        R"("just text")",
        line(minimalRow("X")).replace("not_armed", "bogus"),
    };
    QByteArray file = line(minimalRow("A")) + "\n";
    for (const QByteArray& b : bad)
        file += b + "\n";
    file += R"({"capture_id":"torn)"; // a last line cut off by a crash
    const auto replay = replayJournalLines(file);
    ASSERT_EQ(replay.entries.size(), 1u);
    EXPECT_EQ(replay.entries[0].row.header.captureId, "A");
    EXPECT_EQ(replay.lineCount, 7);
    EXPECT_EQ(replay.corruptLineCount, 6);
}

TEST(OlderJournalReplay, OwnerComesFromTheHashOrElseFromARawUserId)
{
    const auto replay = replayJournalLines(line(minimalRow("A"), R"(,"user_id":"uid-1")") + "\n"
                                           + line(minimalRow("B"), R"(,"owner_user_hash":"h","user_id":"uid-1")") + "\n"
                                           + line(minimalRow("C"), R"(,"user_id":"")") + "\n");
    ASSERT_EQ(replay.entries.size(), 3u);
    EXPECT_EQ(replay.entries[0].ownerUserHash, sha256HexDigest(QStringLiteral("uid-1")));
    EXPECT_EQ(replay.entries[1].ownerUserHash, QStringLiteral("h"));
    EXPECT_FALSE(replay.entries[2].ownerUserHash.has_value());
}

} // namespace
} // namespace vorela
