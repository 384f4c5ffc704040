#include "SpeechEngines/OnDevice/ml_voice_catalog.h"

#include "ondevice_test_support.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace vorela::speech {
namespace {

using testing::PickedVoice;
using testing::RecordedLog;
using testing::voiceRecord;

[[maybe_unused]] auto* const logEnvironment = ::testing::AddGlobalTestEnvironment(new testing::RecordedLogEnvironment);

const QString category = QStringLiteral("AudioService.MLVoiceCatalog");

class MLVoiceCatalogTest : public ::testing::Test
{
protected:
    void SetUp() override { RecordedLog::shared().clear(); }

    QString write(const QByteArray& bytes)
    {
        const QString path = m_dir.filePath(QStringLiteral("ml_voice_catalog.json"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        return path;
    }
    std::vector<testing::LogLine> lines() const { return RecordedLog::shared().lines(category); }

    QTemporaryDir m_dir;
};

TEST_F(MLVoiceCatalogTest, TheShippedCatalogueHoldsBothSubstitutesAndEveryRecordConverts)
{
    const auto catalog = MLVoiceCatalog::load(QStringLiteral(ONDEVICE_RESOURCES_DIR "/ml_voice_catalog.json"));
    ASSERT_TRUE(catalog.contains(QStringLiteral("brevard")));
    ASSERT_TRUE(catalog.contains(QStringLiteral("ilvessa")));
    for (const auto& record : catalog)
        EXPECT_TRUE(record.toTessalineVoice()) << record.id.toStdString();
    const auto logged = lines();
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_EQ(logged[0].level, fdn::LogLevel::info);
    EXPECT_EQ(logged[0].message, QStringLiteral("ML voice catalog loaded - %1 voices.").arg(catalog.size()));
}

TEST_F(MLVoiceCatalogTest, TheProcessCatalogueIsReadFromTheResourceFolderOnce)
{
    MLVoiceCatalog::setResourceFolderForTesting(QStringLiteral(ONDEVICE_RESOURCES_DIR));
    const MLVoiceCatalogMap& first = MLVoiceCatalog::voicesByID();
    MLVoiceCatalog::setResourceFolderForTesting({});
    EXPECT_TRUE(first.contains(QStringLiteral("brevard")));
    EXPECT_EQ(&MLVoiceCatalog::voicesByID(), &first);
}

TEST_F(MLVoiceCatalogTest, ABrokenOrMissingFileGivesAnEmptyMapAndOneErrorLine)
{
    struct Case
    {
        const char* why;
        std::optional<QByteArray> bytes; // nothing: no file
        const char* logStart;
    };
    const QByteArray good = QJsonDocument(QJsonArray{voiceRecord(QStringLiteral("a"))}).toJson();
    const Case cases[] = {
        {"missing", std::nullopt, "ml_voice_catalog.json not found in bundle."},
        {"not JSON", QByteArray("[{"), "Failed to decode ml_voice_catalog.json: "},
        {"an object", QByteArray("{}"), "Failed to decode ml_voice_catalog.json: "},
        {"one bad record", QByteArray(good).replace("\"vits\"", "7"), "Failed to decode ml_voice_catalog.json: "},
        {"not UTF-8", QByteArray("[\"\xff\xfe\"]"), "Failed to decode ml_voice_catalog.json: "},
    };
    for (const Case& c : cases) {
        RecordedLog::shared().clear();
        const std::optional<QString> path = c.bytes ? std::optional<QString>(write(*c.bytes)) : std::nullopt;
        EXPECT_TRUE(MLVoiceCatalog::load(path).isEmpty()) << c.why;
        const auto logged = lines();
        ASSERT_EQ(logged.size(), 1u) << c.why;
        EXPECT_EQ(logged[0].level, fdn::LogLevel::error) << c.why;
        EXPECT_TRUE(logged[0].message.startsWith(QLatin1String(c.logStart))) << logged[0].message.toStdString();
    }
}

TEST_F(MLVoiceCatalogTest, TheFirstOfARepeatedIdWins)
{
    QJsonObject second = voiceRecord(QStringLiteral("brevard"));
    second.insert(QStringLiteral("speakerID"), 9);
    const auto catalog = MLVoiceCatalog::load(write(
        QJsonDocument(QJsonArray{voiceRecord(QStringLiteral("brevard")), second, voiceRecord(QStringLiteral("x"))})
            .toJson()));
    ASSERT_EQ(catalog.size(), 2);
    EXPECT_EQ(catalog.value(QStringLiteral("brevard")).speakerID, std::nullopt);
    EXPECT_EQ(lines().back().message, QStringLiteral("ML voice catalog loaded - 2 voices."));
}

TEST_F(MLVoiceCatalogTest, TenThousandVoicesLoad)
{
    QJsonArray records;
    for (int i = 0; i < 10000; ++i)
        records.append(voiceRecord(QStringLiteral("voice-%1-\U0001F600").arg(i)));
    const auto catalog = MLVoiceCatalog::load(write(QJsonDocument(records).toJson(QJsonDocument::Compact)));
    EXPECT_EQ(catalog.size(), 10000);
    EXPECT_TRUE(catalog.contains(QStringLiteral("voice-9999-\U0001F600")));
}

TEST(LocalInferenceVoiceMatchTest, ExactCandidatesAddTheFoldedFormWhenItDiffers)
{
    struct Case
    {
        QString id;
        QStringList expected;
    };
    const Case cases[] = {
        {QStringLiteral("brevard"), {QStringLiteral("brevard")}},
        {QStringLiteral("Brevard "), {QStringLiteral("Brevard "), QStringLiteral("brevard")}},
        {QStringLiteral("Ilv\u00e9ssa"), {QStringLiteral("Ilv\u00e9ssa"), QStringLiteral("ilvessa")}},
        {QStringLiteral("\nMa\u00cbLIS\t"), {QStringLiteral("\nMa\u00cbLIS\t"), QStringLiteral("maelis")}},
        {QString(), {QString()}},
        {QStringLiteral("voice.*[x]"), {QStringLiteral("voice.*[x]")}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(exactCandidateIDs(c.id), c.expected) << c.id.toStdString();
}

TEST(LocalInferenceVoiceMatchTest, DescriptorTakesIdProviderGenderAndSubstitutesByGender)
{
    const LocalInferenceVoiceDescriptor male(
        PickedVoice(QStringLiteral("Brevard "), vms::VMSVoiceGender::male, QStringLiteral("vms-default")));
    EXPECT_EQ(male,
              LocalInferenceVoiceDescriptor(QStringLiteral("Brevard "), QStringLiteral("vms-default"),
                                            QStringLiteral("male"),
                                            {QStringLiteral("Brevard "), QStringLiteral("brevard")},
                                            {QStringLiteral("brevard"), QStringLiteral("ilvessa")}));
    const QStringList femaleOrder{QStringLiteral("ilvessa"), QStringLiteral("brevard")};
    const LocalInferenceVoiceDescriptor female(PickedVoice(QStringLiteral("a"), vms::VMSVoiceGender::female));
    EXPECT_EQ(female.genderLabel, QStringLiteral("female"));
    EXPECT_EQ(female.fallbackCandidateIDs, femaleOrder);
    const LocalInferenceVoiceDescriptor unspecified(PickedVoice(QStringLiteral("a"), vms::VMSVoiceGender::unspecified));
    EXPECT_EQ(unspecified.genderLabel, QStringLiteral("unspecified"));
    EXPECT_EQ(unspecified.fallbackCandidateIDs, femaleOrder);
}

TEST(LocalInferenceVoiceMatchTest, EntryLookUpIsExactAndTheFrameworkVoiceUsesNoSubstitute)
{
    const auto catalog = testing::catalogOf({QStringLiteral("brevard"), QStringLiteral("ilvessa")});
    EXPECT_TRUE(catalogEntry(QStringLiteral("brevard"), catalog));
    EXPECT_FALSE(catalogEntry(QStringLiteral("Brevard"), catalog));

    const auto folded = tessalineVoice(PickedVoice(QStringLiteral("Brevard")), catalog);
    ASSERT_TRUE(folded);
    EXPECT_EQ(folded->identifier(), QStringLiteral("brevard"));
    EXPECT_FALSE(tessalineVoice(PickedVoice(QStringLiteral("unknown")), catalog));
}

} // namespace
} // namespace vorela::speech
