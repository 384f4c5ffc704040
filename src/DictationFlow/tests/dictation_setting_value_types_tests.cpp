#include "DictationFlow/dictation_setting_value_types.h"

#include <gtest/gtest.h>

using namespace DictationFlow;

namespace {

struct EngineCase
{
    const char* text;
    DictationEngine expected;
};

class EngineDecoding : public ::testing::TestWithParam<EngineCase>
{
};

TEST_P(EngineDecoding, MapsStoredFormsOntoTheTwoEngines)
{
    EXPECT_EQ(decodeDictationEngine(QString::fromUtf8(GetParam().text)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(StoredForms, EngineDecoding,
                         ::testing::Values(EngineCase{"Parakeet English", DictationEngine::vorelaCloud},
                                           EngineCase{"parakeetEnglish", DictationEngine::vorelaCloud},
                                           EngineCase{"Parakeet Multilingual", DictationEngine::parakeetMultilingual},
                                           EngineCase{"parakeetMultilingual", DictationEngine::parakeetMultilingual},
                                           EngineCase{"Vorela On Device", DictationEngine::parakeetMultilingual},
                                           EngineCase{"whisper", DictationEngine::vorelaCloud},
                                           EngineCase{"Whisper", DictationEngine::vorelaCloud},
                                           EngineCase{"Vorela Cloud", DictationEngine::vorelaCloud}));

TEST(DictationEngineTest, UnknownTextFailsWithItsDescription)
{
    try {
        decodeDictationEngine(QStringLiteral("WHISPER"));
        FAIL() << "decoded";
    } catch (const fdn::DecodingError& e) {
        EXPECT_EQ(e.description(), QStringLiteral("Unknown DictationEngine: WHISPER"));
        EXPECT_EQ(e.kind(), fdn::DecodingError::Kind::dataCorrupted);
    }
}

TEST(DictationEngineTest, NonTextIsATypeMismatch)
{
    try {
        decodeDictationEngine(QJsonValue(3));
        FAIL() << "decoded";
    } catch (const fdn::DecodingError& e) {
        EXPECT_EQ(e.kind(), fdn::DecodingError::Kind::typeMismatch);
    }
}

TEST(DictationPillModeTest, DecodesRawValuesAndTitles)
{
    EXPECT_EQ(decodeDictationPillMode(QStringLiteral("Show during dictation")), DictationPillMode::showDuringDictation);
    EXPECT_EQ(decodeDictationPillMode(QStringLiteral("dontShow")), DictationPillMode::dontShow);
    EXPECT_EQ(decodeDictationPillMode(QStringLiteral("Don't show")), DictationPillMode::dontShow);
    try {
        decodeDictationPillMode(QStringLiteral("show during dictation"));
        FAIL() << "decoded";
    } catch (const fdn::DecodingError& e) {
        EXPECT_EQ(e.description(), QStringLiteral("Unknown DictationPillMode: show during dictation"));
    }
}

TEST(DictationSettingValueTypesTest, EveryCaseRoundTrips)
{
    const fdn::JsonEncoder encoder;
    const fdn::JsonDecoder decoder;
    for (DictationEngine engine : allDictationEngines())
        EXPECT_EQ(decoder.fromValue<DictationEngine>(encoder.toValue(engine)), engine);
    for (DictationPillMode mode : allDictationPillModes())
        EXPECT_EQ(decoder.fromValue<DictationPillMode>(encoder.toValue(mode)), mode);
}

} // namespace
