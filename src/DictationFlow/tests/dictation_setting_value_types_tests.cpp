#include "DictationFlow/dictation_flow_strings.h"
#include "DictationFlow/dictation_setting_value_types.h"

#include <QSet>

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
                                           EngineCase{"Vorela Cloud", DictationEngine::vorelaCloud},
                                           EngineCase{"vorelaCloud", DictationEngine::vorelaCloud},
                                           EngineCase{"voxtralRealtime", DictationEngine::vorelaCloud},
                                           EngineCase{"Voxtral Realtime", DictationEngine::vorelaCloud},
                                           EngineCase{"appleSpeech", DictationEngine::vorelaCloud},
                                           EngineCase{"Apple Speech", DictationEngine::vorelaCloud}));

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
    EXPECT_EQ(decodeDictationPillMode(QStringLiteral("Show always")), DictationPillMode::showAlways);
    EXPECT_EQ(decodeDictationPillMode(QStringLiteral("showAlways")), DictationPillMode::showAlways);
    EXPECT_EQ(decodeDictationPillMode(QStringLiteral("showDuringDictation")), DictationPillMode::showDuringDictation);
    try {
        decodeDictationPillMode(QJsonValue(true));
        FAIL() << "decoded";
    } catch (const fdn::DecodingError& e) {
        EXPECT_EQ(e.kind(), fdn::DecodingError::Kind::typeMismatch);
    }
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

namespace {

TEST(DictationMicrophoneSelectionSourceTest, OnlyStoredTextsConvert)
{
    const std::pair<const char*, std::optional<DictationMicrophoneSelectionSource>> cases[] = {
        {"user_picker", DictationMicrophoneSelectionSource::userPicker},
        {"automatic_binding", DictationMicrophoneSelectionSource::automaticBinding},
        {"reset_to_defaults", DictationMicrophoneSelectionSource::resetToDefaults},
        {"userPicker", std::nullopt},
        {"User_Picker", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(dictationMicrophoneSelectionSourceFromRawValue(QString::fromUtf8(text)), expected) << text;
        if (expected) {
            EXPECT_EQ(rawValue(*expected), QString::fromUtf8(text));
        }
    }
}

TEST(DictationAudioDeviceTest, EqualityAndHashingCoverEveryField)
{
    const DictationAudioDevice usb{QStringLiteral("usb-1"), QStringLiteral("Desk mic"), false, false};
    DictationAudioDevice renamed = usb;
    renamed.name = QStringLiteral("Other");
    DictationAudioDevice virtualTwin = usb;
    virtualTwin.isVirtual = true;
    EXPECT_EQ(usb, (DictationAudioDevice{QStringLiteral("usb-1"), QStringLiteral("Desk mic"), false, false}));
    EXPECT_NE(usb, renamed);
    EXPECT_NE(usb, virtualTwin);
    const QSet<DictationAudioDevice> devices{usb, renamed, virtualTwin, usb};
    EXPECT_EQ(devices.size(), 3);
}

TEST(DictationSettingTitlesTest, ComeFromTheModuleStringTable)
{
    // Each case has its own text in the compiled-in table, not its key.
    for (DictationEngine engine : allDictationEngines()) {
        EXPECT_FALSE(localizedTitle(engine).startsWith(QStringLiteral("dictation."))) << rawValue(engine).toStdString();
        EXPECT_FALSE(localizedTitle(engine).isEmpty());
    }
    QSet<QString> modeTitles;
    for (DictationPillMode mode : allDictationPillModes()) {
        EXPECT_FALSE(localizedTitle(mode).startsWith(QStringLiteral("dictation."))) << rawValue(mode).toStdString();
        modeTitles.insert(localizedTitle(mode));
    }
    EXPECT_EQ(modeTitles.size(), 3);
}

TEST(DictationStringTableDeathTest, AMissingTableStopsTheProgram)
{
    EXPECT_DEATH(detail::loadStringTableOrStop(QStringLiteral(":/no/such/table.json")),
                 "unable to find bundle named DictationFlow_DictationFlow");
}

} // namespace
