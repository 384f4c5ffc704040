#include "SpeechEngines/OnDevice/offline_ml_raw_voice.h"

#include "Tessaline/configuration.h"

#include <QHashFunctions>
#include <QJsonArray>
#include <QJsonObject>

#include <cmath>
#include <limits>

namespace vorela::speech {

namespace {

[[noreturn]] void fail(const QString& key, const char* problem)
{
    throw OfflineMLRawVoiceDecodingError(QString(key + QLatin1String(": ") + QLatin1String(problem)).toStdString());
}

QJsonValue required(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        fail(key, "missing");
    return value;
}

QString requiredString(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = required(object, key);
    if (!value.isString())
        fail(key, "not a string");
    return value.toString();
}

// A JSON number that is a whole number in the 64-bit range.
std::optional<qint64> wholeNumber(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (!std::isfinite(number) || std::trunc(number) != number || std::fabs(number) >= 9.2e18)
        return std::nullopt;
    return static_cast<qint64>(number);
}

QList<QUrl> requiredURLs(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = required(object, key);
    if (!value.isArray())
        fail(key, "not an array");
    QList<QUrl> urls;
    for (const QJsonValue& entry : value.toArray()) {
        if (!entry.isString())
            fail(key, "holds a value that is not a string");
        const QUrl url(entry.toString(), QUrl::StrictMode);
        if (entry.toString().isEmpty() || !url.isValid())
            fail(key, "holds a text that is not a URL");
        urls.append(url);
    }
    return urls;
}

} // namespace

OfflineMLRawVoice OfflineMLRawVoice::fromJson(const QJsonValue& json)
{
    if (!json.isObject())
        throw OfflineMLRawVoiceDecodingError("a voice record is not an object");
    const QJsonObject object = json.toObject();
    OfflineMLRawVoice voice;
    voice.id = requiredString(object, QStringLiteral("id"));
    voice.synthesizerSources = requiredURLs(object, QStringLiteral("synthesizerSources"));
    voice.synthesizerEngine = requiredString(object, QStringLiteral("synthesizerEngine"));
    voice.vocoderSources = requiredURLs(object, QStringLiteral("vocoderSources"));
    voice.vocoderEngine = requiredString(object, QStringLiteral("vocoderEngine"));

    const QJsonValue processing = required(object, QStringLiteral("audioProcessingData"));
    if (!processing.isObject())
        fail(QStringLiteral("audioProcessingData"), "not an object");
    const QJsonObject processingObject = processing.toObject();
    const QJsonValue preset = processingObject.value(QStringLiteral("preset"));
    if (!preset.isUndefined() && !preset.isNull()) {
        if (!preset.isString())
            fail(QStringLiteral("preset"), "not a string");
        voice.audioProcessingData.preset = preset.toString();
    }
    const auto rate = wholeNumber(required(processingObject, QStringLiteral("resampleRate")));
    if (!rate)
        fail(QStringLiteral("resampleRate"), "not an integer");
    voice.audioProcessingData.resampleRate = *rate;

    const QJsonValue speaker = object.value(QStringLiteral("speakerID"));
    if (!speaker.isUndefined() && !speaker.isNull()) {
        const auto number = wholeNumber(speaker);
        if (!number)
            fail(QStringLiteral("speakerID"), "not an integer");
        // The framework takes 32 bits; a wider id cannot be spoken, so the record is refused.
        if (*number < std::numeric_limits<qint32>::min() || *number > std::numeric_limits<qint32>::max())
            fail(QStringLiteral("speakerID"), "outside 32 bits");
        voice.speakerID = static_cast<qint32>(*number);
    }
    return voice;
}

std::optional<Tessaline::Voice> OfflineMLRawVoice::toTessalineVoice() const
{
    if (synthesizerSources.isEmpty() || vocoderSources.isEmpty())
        return std::nullopt;
    std::vector<Tessaline::MLModelSource> synthesizers;
    for (const QUrl& url : synthesizerSources)
        synthesizers.push_back(Tessaline::MLModelSource::url(url));
    std::vector<Tessaline::MLModelSource> vocoders;
    for (const QUrl& url : vocoderSources)
        vocoders.push_back(Tessaline::MLModelSource::url(url));

    Tessaline::SynthesizerEngine synthesizer = Tessaline::SynthesizerEngine::vitsAcoustic;
    if (synthesizerEngine == QLatin1String("vits"))
        synthesizer = Tessaline::SynthesizerEngine::vits;
    else if (synthesizerEngine == QLatin1String("vitsONNX"))
        synthesizer = Tessaline::SynthesizerEngine::vitsONNX;

    const Tessaline::VocoderEngine vocoder = vocoderEngine == QLatin1String("identity")
        ? Tessaline::VocoderEngine::identity
        : Tessaline::VocoderEngine::vitsVocoder;

    const qint64 rate = audioProcessingData.resampleRate;
    Tessaline::AudioProcessingMetadata processing(rate, Tessaline::AudioEffectsChain::vitsPreset());
    if (audioProcessingData.preset == QLatin1String("VITS Optimized"))
        processing = Tessaline::toAudioProcessingMetadata(Tessaline::AudioPreset::vitsOptimized, rate);
    else if (audioProcessingData.preset == QLatin1String("Traditional"))
        processing = Tessaline::toAudioProcessingMetadata(Tessaline::AudioPreset::traditional, rate);

    return Tessaline::Voice(id, synthesizers, synthesizer, vocoders, vocoder, std::move(processing), speakerID);
}

size_t qHash(const OfflineMLRawVoice& voice, size_t seed)
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, voice.id);
    for (const QUrl& url : voice.synthesizerSources)
        seed = combine(seed, url.toString());
    seed = combine(seed, voice.synthesizerEngine);
    seed = combine(seed, voice.vocoderSources.size());
    for (const QUrl& url : voice.vocoderSources)
        seed = combine(seed, url.toString());
    seed = combine(seed, voice.vocoderEngine);
    seed = combine(seed, voice.audioProcessingData.preset.value_or(QString()));
    seed = combine(seed, voice.audioProcessingData.resampleRate);
    seed = combine(seed, voice.speakerID.value_or(-1));
    return seed;
}

} // namespace vorela::speech
