#include "SpeechEngines/OnDevice/offline_ml_raw_voice.h"

#include "ondevice_test_support.h"

#include "Tessaline/configuration.h"

#include <gtest/gtest.h>

namespace vorela::speech {
namespace {

using testing::voiceRecord;

QJsonObject with(QJsonObject record, const QString& key, const QJsonValue& value)
{
    if (value.isUndefined())
        record.remove(key);
    else
        record.insert(key, value);
    return record;
}

QJsonObject processing(const QJsonValue& preset, qint64 rate = 22050)
{
    QJsonObject data{{QStringLiteral("resampleRate"), rate}};
    if (!preset.isUndefined())
        data.insert(QStringLiteral("preset"), preset);
    return data;
}

TEST(OfflineMLRawVoiceTest, EngineAndPresetTextsMapExactlyAndOtherTextsTakeTheDefaults)
{
    struct Case
    {
        const char* synthesizer;
        Tessaline::SynthesizerEngine expectedSynthesizer;
        const char* vocoder;
        Tessaline::VocoderEngine expectedVocoder;
    };
    using S = Tessaline::SynthesizerEngine;
    using V = Tessaline::VocoderEngine;
    const Case cases[] = {
        {"vits", S::vits, "identity", V::identity},
        {"vitsONNX", S::vitsONNX, "vitsVocoder", V::vitsVocoder},
        {"vitsAcoustic", S::vitsAcoustic, "", V::vitsVocoder},
        {"vitsonnx", S::vitsAcoustic, "Identity", V::vitsVocoder},
        {"", S::vitsAcoustic, "identity ", V::vitsVocoder},
    };
    for (const Case& c : cases) {
        QJsonObject record = with(voiceRecord(QStringLiteral("v")), QStringLiteral("synthesizerEngine"),
                                  QString::fromLatin1(c.synthesizer));
        record = with(record, QStringLiteral("vocoderEngine"), QString::fromLatin1(c.vocoder));
        const auto voice = OfflineMLRawVoice::fromJson(record).toTessalineVoice();
        ASSERT_TRUE(voice) << c.synthesizer;
        EXPECT_EQ(voice->primarySynthesizer().engine, c.expectedSynthesizer) << c.synthesizer;
        EXPECT_EQ(voice->primaryVocoder().engine, c.expectedVocoder) << c.vocoder;
    }

    struct PresetCase
    {
        QJsonValue preset;
        Tessaline::AudioEffectsChain expectedChain;
    };
    const PresetCase presets[] = {
        {QStringLiteral("VITS Optimized"), Tessaline::AudioEffectsChain::vitsPreset()},
        {QStringLiteral("Traditional"), Tessaline::AudioEffectsChain::traditionalPreset()},
        {QStringLiteral("traditional"), Tessaline::AudioEffectsChain::vitsPreset()},
        {QJsonValue(QJsonValue::Null), Tessaline::AudioEffectsChain::vitsPreset()},
        {QJsonValue(QJsonValue::Undefined), Tessaline::AudioEffectsChain::vitsPreset()},
    };
    for (const PresetCase& c : presets) {
        const auto voice = OfflineMLRawVoice::fromJson(with(voiceRecord(QStringLiteral("v")),
                                                            QStringLiteral("audioProcessingData"),
                                                            processing(c.preset, 24000)))
                               .toTessalineVoice();
        ASSERT_TRUE(voice);
        EXPECT_EQ(voice->audioProcessing().resampleRate, 24000);
        EXPECT_EQ(voice->audioProcessing().effectsChain.effectNames(), c.expectedChain.effectNames())
            << c.preset.toString().toStdString();
    }
}

TEST(OfflineMLRawVoiceTest, ConvertsIdSourcesInOrderAndSpeaker)
{
    QJsonObject record = with(voiceRecord(QStringLiteral("maelis")), QStringLiteral("synthesizerSources"),
                              QJsonArray{QStringLiteral("https://m.test/a"), QStringLiteral("https://m.test/b")});
    record = with(record, QStringLiteral("speakerID"), 7);
    record = with(record, QStringLiteral("unknownKey"), QStringLiteral("ignored"));
    const auto voice = OfflineMLRawVoice::fromJson(record).toTessalineVoice();
    ASSERT_TRUE(voice);
    EXPECT_EQ(voice->identifier(), QStringLiteral("maelis"));
    ASSERT_EQ(voice->synthesizers().size(), 2u);
    EXPECT_EQ(voice->synthesizers()[0].source, Tessaline::MLModelSource::url(QUrl(QStringLiteral("https://m.test/a"))));
    EXPECT_EQ(voice->synthesizers()[1].source, Tessaline::MLModelSource::url(QUrl(QStringLiteral("https://m.test/b"))));
    EXPECT_EQ(voice->speakerId(), 7);

    for (const QJsonValue& absent : {QJsonValue(QJsonValue::Null), QJsonValue(QJsonValue::Undefined)}) {
        const auto plain = OfflineMLRawVoice::fromJson(
            with(voiceRecord(QStringLiteral("v")), QStringLiteral("speakerID"), absent));
        EXPECT_EQ(plain.speakerID, std::nullopt);
        EXPECT_EQ(plain.toTessalineVoice()->speakerId(), std::nullopt);
    }
}

TEST(OfflineMLRawVoiceTest, RecordsThatDoNotDecode)
{
    const QJsonObject good = voiceRecord(QStringLiteral("v"));
    struct Case
    {
        const char* why;
        QJsonObject record;
    };
    const Case cases[] = {
        {"no id", with(good, QStringLiteral("id"), QJsonValue::Undefined)},
        {"id a number", with(good, QStringLiteral("id"), 5)},
        {"no vocoder sources", with(good, QStringLiteral("vocoderSources"), QJsonValue::Undefined)},
        {"sources a string", with(good, QStringLiteral("synthesizerSources"), QStringLiteral("https://m.test/a"))},
        {"a source that is no URL",
         with(good, QStringLiteral("synthesizerSources"), QJsonArray{QStringLiteral("http://a b")})},
        {"an empty source", with(good, QStringLiteral("vocoderSources"), QJsonArray{QString()})},
        {"no engine", with(good, QStringLiteral("synthesizerEngine"), QJsonValue::Undefined)},
        {"no processing", with(good, QStringLiteral("audioProcessingData"), QJsonValue::Undefined)},
        {"no resample rate", with(good, QStringLiteral("audioProcessingData"), QJsonObject{})},
        {"fractional rate",
         with(good, QStringLiteral("audioProcessingData"), QJsonObject{{QStringLiteral("resampleRate"), 2.5}})},
        {"preset a number",
         with(good, QStringLiteral("audioProcessingData"),
              QJsonObject{{QStringLiteral("resampleRate"), 1}, {QStringLiteral("preset"), 3}})},
        {"speaker a text", with(good, QStringLiteral("speakerID"), QStringLiteral("3"))},
        {"speaker past 32 bits", with(good, QStringLiteral("speakerID"), 4294967296.0)},
    };
    for (const Case& c : cases)
        EXPECT_THROW(OfflineMLRawVoice::fromJson(c.record), OfflineMLRawVoiceDecodingError) << c.why;
    EXPECT_THROW(OfflineMLRawVoice::fromJson(QJsonValue(QStringLiteral("v"))), OfflineMLRawVoiceDecodingError);
}

TEST(OfflineMLRawVoiceTest, AnEmptyVocoderListDecodesButGivesNoFrameworkVoice)
{
    const auto record = OfflineMLRawVoice::fromJson(
        with(voiceRecord(QStringLiteral("v")), QStringLiteral("vocoderSources"), QJsonArray{}));
    EXPECT_TRUE(record.vocoderSources.isEmpty());
    // The framework stops the program on a voice without a vocoder model.
    EXPECT_EQ(record.toTessalineVoice(), std::nullopt);
}

TEST(OfflineMLRawVoiceTest, SourceOrderTakesPartInEqualityAndHash)
{
    const QJsonArray ab{QStringLiteral("https://m.test/a"), QStringLiteral("https://m.test/b")};
    const QJsonArray ba{QStringLiteral("https://m.test/b"), QStringLiteral("https://m.test/a")};
    const auto first = OfflineMLRawVoice::fromJson(
        with(voiceRecord(QStringLiteral("v")), QStringLiteral("synthesizerSources"), ab));
    const auto second = OfflineMLRawVoice::fromJson(
        with(voiceRecord(QStringLiteral("v")), QStringLiteral("synthesizerSources"), ba));
    EXPECT_NE(first, second);
    EXPECT_EQ(
        first,
        OfflineMLRawVoice::fromJson(with(voiceRecord(QStringLiteral("v")), QStringLiteral("synthesizerSources"), ab)));
    EXPECT_NE(qHash(first), qHash(second));
}

} // namespace
} // namespace vorela::speech
