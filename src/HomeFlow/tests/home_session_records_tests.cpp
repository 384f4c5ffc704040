#include "HomeFlow/home_session_records.h"
#include "HomeFlow/tests/home_test_support.h"

#include "Foundation/json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace HomeFlow;
using namespace HomeFlow::tests;

namespace {

const QString kId = QStringLiteral("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");

QJsonObject minimal()
{
    return QJsonObject{{"id", kId}, {"startedAt", 756000000.5}};
}

HomeDictationSession decode(const QJsonObject& o)
{
    return HomeDictationSession::fromJson(o);
}

HomeDictationSession decodeText(const QByteArray& json)
{
    return HomeDictationSession::fromJson(*fdn::parseJson(json));
}

HomeDictationSession full()
{
    HomeDictationSessionFields f;
    f.id = QUuid(kId);
    f.startedAt = utc(2025, 3, 7, 9, 5, 1).addMSecs(250);
    f.completedAt = utc(2025, 3, 7, 9, 5, 31);
    f.transcriptionText = QStringLiteral("Grüße aus Zürich 👍");
    f.transcriptionState = HomeTranscriptionState::available;
    f.transcriptionErrorMessage = QStringLiteral("none");
    f.targetAppName = QStringLiteral("Mail");
    f.targetAppBundleId = QStringLiteral("org.example.mail");
    f.insertionAppName = QStringLiteral("Notes");
    f.insertionAppBundleId = QStringLiteral("org.example.notes");
    f.wordCount = 4;
    f.duration = 12.75;
    f.audioFileURL = QUrl::fromLocalFile(QStringLiteral("/data/s/recording.wav"));
    f.audioChunkURLs = {QUrl::fromLocalFile(QStringLiteral("/data/s/c0.wav")),
                        QUrl::fromLocalFile(QStringLiteral("/data/s/c 1.wav"))};
    f.logFileURL = QUrl::fromLocalFile(QStringLiteral("/data/s/session.log"));
    f.usedSTTEngine = QStringLiteral("vorelaCloud");
    return HomeDictationSession(std::move(f));
}

} // namespace

TEST(HomeDictationSessionDecoding, OnlyIdAndStartGiveTheDefaultsOfVersionOne)
{
    const auto s = decode(minimal());
    EXPECT_EQ(s.id(), QUuid(kId));
    EXPECT_EQ(s.startedAt().toMSecsSinceEpoch(), qint64((756000000.5 + fdn::kReferenceDateOffset) * 1000));
    EXPECT_FALSE(s.completedAt());
    EXPECT_FALSE(s.transcriptionText());
    EXPECT_EQ(s.transcriptionState(), HomeTranscriptionState::unavailable);
    EXPECT_EQ(s.wordCount(), 0);
    EXPECT_FALSE(s.duration());
    EXPECT_FALSE(s.audioFileURL());
    EXPECT_TRUE(s.audioChunkURLs().isEmpty());
    EXPECT_FALSE(s.logFileURL());
    EXPECT_FALSE(s.usedSTTEngine());
    EXPECT_EQ(s.schemaVersion(), 1);
}

struct FieldCase
{
    const char* name;
    QJsonObject extra;
    HomeTranscriptionState state;
    std::int64_t wordCount;
};

TEST(HomeDictationSessionDecoding, StateAndWordCountFallBackToTheText)
{
    const FieldCase cases[] = {
        {"two spaced words", {{"transcriptionText", "   two   words \n"}}, HomeTranscriptionState::available, 2},
        {"blank text", {{"transcriptionText", "   "}}, HomeTranscriptionState::unavailable, 0},
        {"state in other case",
         {{"transcriptionText", "a b"}, {"transcriptionState", "Available"}},
         HomeTranscriptionState::unavailable,
         2},
        {"state as number",
         {{"transcriptionText", "a b c"}, {"transcriptionState", 3}},
         HomeTranscriptionState::available,
         3},
        {"state null", {{"transcriptionState", QJsonValue::Null}}, HomeTranscriptionState::unavailable, 0},
        {"known state kept",
         {{"transcriptionText", "x"}, {"transcriptionState", "failed"}},
         HomeTranscriptionState::failed,
         1},
        {"count as string",
         {{"transcriptionText", "one two"}, {"wordCount", "9"}},
         HomeTranscriptionState::available,
         2},
        {"count zero kept", {{"transcriptionText", "one two"}, {"wordCount", 0}}, HomeTranscriptionState::available, 0},
        {"count with fraction",
         {{"transcriptionText", "one two"}, {"wordCount", 2.5}},
         HomeTranscriptionState::available,
         2},
        {"count past 64 bits",
         {{"transcriptionText", "one"}, {"wordCount", 1e20}},
         HomeTranscriptionState::available,
         1},
        {"no-break space and line separator split words",
         {{"transcriptionText", QString::fromUtf8("a\u00a0b\u2028c")}},
         HomeTranscriptionState::available,
         3},
    };
    for (const auto& c : cases) {
        QJsonObject o = minimal();
        for (auto it = c.extra.begin(); it != c.extra.end(); ++it)
            o.insert(it.key(), it.value());
        const auto s = decode(o);
        EXPECT_EQ(s.transcriptionState(), c.state) << c.name;
        EXPECT_EQ(s.wordCount(), c.wordCount) << c.name;
    }
}

TEST(HomeDictationSessionDecoding, UnreadableOptionalValuesReadAsAbsent)
{
    QJsonObject o = minimal();
    o.insert("schemaVersion", 7);
    o.insert("duration", "long");
    o.insert("audioChunkURLs", QJsonValue::Null);
    o.insert("completedAt", "yesterday");
    o.insert("targetAppName", 5);
    o.insert("logFileURL", QJsonObject{{"nested", QJsonArray{1, 2}}});
    o.insert("somethingElse", "ignored");
    const auto s = decode(o);
    EXPECT_EQ(s.schemaVersion(), 7);
    EXPECT_FALSE(s.duration());
    EXPECT_TRUE(s.audioChunkURLs().isEmpty());
    EXPECT_FALSE(s.completedAt());
    EXPECT_FALSE(s.targetAppName());
    EXPECT_FALSE(s.logFileURL());

    o.insert("audioChunkURLs", QJsonArray{"file:///a/c0.wav", 3});
    EXPECT_TRUE(decode(o).audioChunkURLs().isEmpty());
    o.insert("audioChunkURLs", QJsonArray{"file:///a/c0.wav", "file:///a/c1.wav"});
    EXPECT_EQ(decode(o).audioChunkURLs().size(), 2);
}

TEST(HomeDictationSessionDecoding, HostileValuesDecodeOrFailAlone)
{
    // A megabyte of text, a lower-case id, a version past 64 bits and junk all around.
    const QString huge(1 << 20, u'x');
    QJsonObject o{{"id", kId.toLower()},
                  {"startedAt", 1.0e9},
                  {"transcriptionText", huge},
                  {"schemaVersion", 1.8446744073709552e19},
                  {"wordCount", -3},
                  {"duration", 1e308},
                  {"audioFileURL", "::not a url::"},
                  {"usedSTTEngine", QJsonArray{QJsonArray{QJsonObject{{"deep", QJsonArray{}}}}}}};
    const auto s = decode(o);
    EXPECT_EQ(s.id(), QUuid(kId));
    EXPECT_EQ(s.idText(), kId);
    EXPECT_EQ(s.transcriptionText()->size(), huge.size());
    EXPECT_EQ(s.schemaVersion(), 1);
    EXPECT_EQ(s.wordCount(), -3);
    EXPECT_EQ(s.duration(), 1e308);
    EXPECT_FALSE(s.audioFileURL());
    EXPECT_FALSE(s.usedSTTEngine());

    // Each element of an array on its own: the broken ones drop, the others stay in order.
    const QByteArray array = R"([
        {"id": "E621E1F8-C36C-495A-93FC-0C247A3E6E5F", "startedAt": 1},
        {"id": "not-a-uuid", "startedAt": 2},
        {"id": "{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}", "startedAt": 2},
        {"startedAt": 3},
        {"id": "E621E1F8-C36C-495A-93FC-0C247A3E6E5E"},
        {"id": "E621E1F8-C36C-495A-93FC-0C247A3E6E5D", "startedAt": "2001-01-01"},
        {"id": "E621E1F8-C36C-495A-93FC-0C247A3E6E5C", "startedAt": 1e300},
        [1, 2, 3], null, "text", 12,
        {"id": "e621e1f8-c36c-495a-93fc-0c247a3e6e5b", "startedAt": -5.25}
    ])";
    QList<HomeDictationSession> kept;
    for (const QJsonValue& element : fdn::parseJson(array)->toArray()) {
        try {
            kept.append(HomeDictationSession::fromJson(element));
        } catch (const fdn::DecodingError&) {
        }
    }
    ASSERT_EQ(kept.size(), 2);
    EXPECT_EQ(kept[0].idText(), kId);
    EXPECT_EQ(kept[1].idText(), QStringLiteral("E621E1F8-C36C-495A-93FC-0C247A3E6E5B"));
    EXPECT_EQ(kept[1].startedAt().toMSecsSinceEpoch(), qint64((fdn::kReferenceDateOffset - 5.25) * 1000));
}

TEST(HomeDictationSessionDecoding, MissingStartOrBadIdFails)
{
    EXPECT_THROW(decode(QJsonObject{{"id", kId}}), fdn::DecodingError);
    EXPECT_THROW(decode(QJsonObject{{"id", "nope"}, {"startedAt", 1}}), fdn::DecodingError);
    EXPECT_THROW(decode(QJsonObject{{"id", kId}, {"startedAt", QJsonValue::Null}}), fdn::DecodingError);
    EXPECT_THROW(HomeDictationSession::fromJson(QJsonArray{}), fdn::DecodingError);
    QJsonObject extra = minimal();
    extra.insert("other", 1);
    EXPECT_EQ(decode(extra), decode(minimal()));
}

TEST(HomeDictationSessionEncoding, AbsentValuesLeaveTheirKeysOut)
{
    HomeDictationSessionFields f;
    f.id = QUuid(kId);
    f.startedAt = utc(2001, 1, 1, 0, 0, 10);
    const QJsonObject o = HomeDictationSession(f).toJson().toObject();
    QStringList keys = o.keys();
    keys.sort();
    EXPECT_EQ(keys,
              (QStringList{"audioChunkURLs", "id", "schemaVersion", "startedAt", "transcriptionState", "wordCount"}));
    EXPECT_EQ(o.value("id").toString(), kId);
    EXPECT_EQ(o.value("startedAt").toDouble(), 10.0);
    EXPECT_EQ(o.value("audioChunkURLs").toArray().size(), 0);
    EXPECT_EQ(o.value("schemaVersion").toInteger(), 2);
    EXPECT_EQ(o.value("transcriptionState").toString(), "unavailable");
}

TEST(HomeDictationSessionEncoding, NonFiniteDurationIsWrittenAbsent)
{
    for (const double d : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity()}) {
        HomeDictationSessionFields f;
        f.id = QUuid(kId);
        f.startedAt = utc(2024, 1, 1);
        f.duration = d;
        const QByteArray json = HomeDictationSession(f).encode();
        EXPECT_FALSE(json.contains("duration")) << json.constData();
        EXPECT_TRUE(fdn::parseJson(json).has_value());
    }
}

TEST(HomeDictationSessionEncoding, RoundTripGivesAnEqualRecord)
{
    const auto s = full();
    EXPECT_EQ(decodeText(s.encode()), s);

    // A version-1 record comes back differing only in its version.
    QJsonObject old = s.toJson().toObject();
    old.remove("schemaVersion");
    const auto v1 = decode(old);
    EXPECT_EQ(v1.schemaVersion(), 1);
    const auto again = decodeText(v1.encode());
    EXPECT_EQ(again.schemaVersion(), 2);
    EXPECT_NE(again, v1);
    EXPECT_EQ(again, s);

    QJsonObject seven = s.toJson().toObject();
    seven.insert("schemaVersion", 7);
    EXPECT_EQ(decode(seven).toJson().toObject().value("schemaVersion").toInteger(), 2);
}

TEST(HomeDictationSession, DerivedValues)
{
    HomeDictationSessionFields f;
    f.id = QUuid(kId);
    f.startedAt = utc(2024, 1, 1);
    f.insertionAppName = QStringLiteral("Notes");
    f.targetAppName = QStringLiteral("Mail");
    f.targetAppBundleId = QStringLiteral("org.example.mail");
    const HomeDictationSession insertedWithoutBundle(f);
    EXPECT_EQ(insertedWithoutBundle.displayAppName(), QStringLiteral("Notes"));
    EXPECT_FALSE(insertedWithoutBundle.displayAppBundleId());
    f.insertionAppName.reset();
    const HomeDictationSession targetOnly(f);
    EXPECT_EQ(targetOnly.displayAppName(), QStringLiteral("Mail"));
    EXPECT_EQ(targetOnly.displayAppBundleId(), QStringLiteral("org.example.mail"));

    f.transcriptionText = QString();
    f.logFileURL = QUrl::fromLocalFile("/x/session.log");
    EXPECT_TRUE(HomeDictationSession(f).hasContent());
    f.logFileURL.reset();
    f.transcriptionText = QStringLiteral(" \t\n");
    EXPECT_FALSE(HomeDictationSession(f).hasContent());
    f.audioChunkURLs = {QUrl::fromLocalFile("/x/c0.wav")};
    EXPECT_TRUE(HomeDictationSession(f).hasContent());
    EXPECT_FALSE(HomeDictationSession(f).hasSessionReport());
}

TEST(HomeDictationSession, WithTranscriptionStateRestampsTheVersion)
{
    QJsonObject old = full().toJson().toObject();
    old.remove("schemaVersion");
    const auto v1 = decode(old);
    const auto marked = v1.withTranscriptionState(HomeTranscriptionState::emptyText);
    EXPECT_EQ(marked.schemaVersion(), 2);
    EXPECT_EQ(marked.transcriptionState(), HomeTranscriptionState::emptyText);
    EXPECT_EQ(marked.withTranscriptionState(HomeTranscriptionState::available), full());
}

TEST(HomeDictationSession, EqualityComparesEveryField)
{
    EXPECT_EQ(full(), full());
    // Canonically equivalent texts are the same characters.
    EXPECT_EQ(dictation(1, utc(2024, 1, 1), QString::fromUtf8("caf\u00e9")),
              dictation(1, utc(2024, 1, 1), QString::fromUtf8("cafe\u0301")));
    EXPECT_NE(dictation(1, utc(2024, 1, 1)), dictation(1, utc(2024, 1, 1).addMSecs(1)));
    EXPECT_NE(dictation(1, utc(2024, 1, 1), std::nullopt), dictation(1, utc(2024, 1, 1), QString()));

    HomeDictationSessionFields f;
    f.id = QUuid(kId);
    f.startedAt = utc(2024, 1, 1);
    f.duration = std::numeric_limits<double>::quiet_NaN();
    const HomeDictationSession nan(f);
    EXPECT_FALSE(nan == nan);
}

TEST(HomeTranscriptionState, RawValuesAreExact)
{
    EXPECT_EQ(homeTranscriptionStateFromRawValue("emptyText"), HomeTranscriptionState::emptyText);
    EXPECT_FALSE(homeTranscriptionStateFromRawValue("emptytext"));
    EXPECT_EQ(decodeHomeTranscriptionState(QJsonValue("whatever")), HomeTranscriptionState::unavailable);
    EXPECT_THROW(decodeHomeTranscriptionState(QJsonValue(1)), fdn::DecodingError);
}

TEST(ActiveDictation, PhaseAndSnapshotEquality)
{
    EXPECT_NE(ActiveDictationPhase::succeeded("a"), ActiveDictationPhase::succeeded("b"));
    EXPECT_EQ(ActiveDictationPhase::succeeded("a"), ActiveDictationPhase::succeeded("a"));
    EXPECT_EQ(ActiveDictationPhase::dictating(), ActiveDictationPhase::dictating());
    EXPECT_NE(ActiveDictationPhase::dictating(), ActiveDictationPhase::processing());
    const ActiveDictationSnapshot a{ActiveDictationPhase::dictating(), "Mail", std::nullopt, "hi", "9:05 AM",
                                    ActiveDictationMode::hold};
    auto b = a;
    EXPECT_EQ(a, b);
    b.activationMode = ActiveDictationMode::handsFree;
    EXPECT_NE(a, b);
}

TEST(HomeTTSSession, IdentityAndEquality)
{
    const auto s = listening(3, utc(2024, 5, 1), "text");
    EXPECT_EQ(s.idText(), QStringLiteral("tts-00000000-0000-4000-8000-000000000003"));
    EXPECT_EQ(s, listening(3, utc(2024, 5, 1), "text"));
    EXPECT_NE(s, listening(3, utc(2024, 5, 1), "text!"));
    EXPECT_NE(s, HomeTTSSession(uuidOf(3), utc(2024, 5, 1), "text", QStringLiteral("Mail")));
}
