#include "database_test_support.h"

#include "Database/statistics_records.h"
#include "Database/tts_session.h"
#include "DatabaseKit/record_coding.h"

namespace vorela::tests {
namespace {

using RecordsTest = AppDatabaseTest;

TEST_F(RecordsTest, StatisticsRowWithoutSessionStoresNull)
{
    auto db = open(configuration());
    const DictationStatsRecord record{QUuid::createUuid(), std::nullopt, 12, 3.5,
                                      QDateTime::fromMSecsSinceEpoch(1712345678123, Qt::UTC)};
    EXPECT_FALSE(recordEncoder().toValue(record).toObject().contains(QStringLiteral("session_id")));
    auto store = run(db->store<DictationStatsRecord>());
    run(store->insert(record));
    EXPECT_EQ(run(store->fetch(record.id)), record);
    EXPECT_TRUE(rows(*db, "SELECT session_id FROM dictation_stats"_sql)[0].isEmpty());

    // A session that no longer exists is no concern of the row.
    const TTSStatsRecord listening{QUuid::createUuid(), QUuid::createUuid(), 5, 2.0, 1.5, record.recordedAt};
    auto tts = run(db->store<TTSStatsRecord>());
    run(tts->insert(listening));
    EXPECT_EQ(run(tts->fetchAll()), QList<TTSStatsRecord>{listening});
}

TEST(StatisticsRecordTest, RowWithoutWordCountFailsToDecode)
{
    try {
        fdn::JsonCoding<DictationStatsRecord>::decode(
            QJsonObject{{"id", QUuid::createUuid().toString(QUuid::WithoutBraces)},
                        {"duration_seconds", 1.0},
                        {"recorded_at", 2.0}},
            recordDecoder());
        ADD_FAILURE() << "decoded without word_count";
    } catch (const fdn::DecodingError& error) {
        EXPECT_EQ(error.kind(), fdn::DecodingError::Kind::keyNotFound);
    }
}

TEST(TTSSessionTest, JsonFormLeavesOutAbsentNames)
{
    const TTSSession session{QUuid::createUuid(), QDateTime::fromMSecsSinceEpoch(1000, Qt::UTC), QString(),
                             std::nullopt, std::nullopt};
    fdn::JsonEncoder encoder;
    encoder.dateStrategy = fdn::JsonDateStrategy::secondsSince1970;
    const QJsonObject json = encoder.toValue(session).toObject();
    EXPECT_EQ(json.keys(), (QStringList{"id", "startedAt", "text"}));

    fdn::JsonDecoder decoder;
    decoder.dateStrategy = fdn::JsonDateStrategy::secondsSince1970;
    EXPECT_EQ(decoder.fromValue<TTSSession>(json), session);

    QJsonObject withNull = json;
    withNull.insert(QStringLiteral("targetAppName"), QJsonValue::Null);
    EXPECT_EQ(decoder.fromValue<TTSSession>(withNull).targetAppName, std::nullopt);

    QJsonObject withoutText = json;
    withoutText.remove(QStringLiteral("text"));
    EXPECT_THROW(decoder.fromValue<TTSSession>(withoutText), fdn::DecodingError);

    TTSSession emptyBundle = session;
    emptyBundle.targetAppBundleId = QString();
    EXPECT_NE(emptyBundle, session);
}

TEST_F(RecordsTest, TTSSessionStoresUnderItsColumns)
{
    auto db = open(configuration());
    const TTSSession session{QUuid::createUuid(), QDateTime::fromMSecsSinceEpoch(1500, Qt::UTC), QStringLiteral("text"),
                             QStringLiteral("Editor"), QStringLiteral("org.gnome.TextEditor")};
    auto store = run(db->store<TTSSession>());
    run(store->insert(session));
    EXPECT_EQ(run(store->fetch(session.id)), session);
    EXPECT_EQ(rows(*db, "SELECT id, target_app_bundle_id FROM tts_sessions"_sql)[0],
              (StringRow{{"id", session.id.toString(QUuid::WithoutBraces).toUpper()},
                         {"target_app_bundle_id", "org.gnome.TextEditor"}}));
    EXPECT_THROW(run(store->insert(session)), DatabaseKitError);
}

} // namespace
} // namespace vorela::tests
