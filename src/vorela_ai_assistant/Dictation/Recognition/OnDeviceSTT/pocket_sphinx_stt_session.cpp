#include "Dictation/Recognition/OnDeviceSTT/pocket_sphinx_stt_session.h"

#include "Dictation/Recognition/OnDeviceSTT/on_device_audio_queue.h"
#include "Dictation/Recognition/OnDeviceSTT/speech_level.h"
#include "Dictation/Recognition/OnDeviceSTT/wav_audio.h"

#include <QFileInfo>
#include <QLocale>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <exception>

namespace vorela {
namespace {

using Platform::SpeechRecognition::RecognitionOutcome;

QString languageOf(const QString& identifier)
{
    return identifier.section(QLatin1Char('-'), 0, 0).toLower();
}

QString regionOf(const QString& identifier)
{
    const QStringList parts = identifier.split(QLatin1Char('-'));
    for (qsizetype i = 1; i < parts.size(); ++i) {
        if (parts[i].size() == 2 || (parts[i].size() == 3 && parts[i].front().isDigit()))
            return parts[i].toUpper();
    }
    return {};
}

QString systemLanguageCode()
{
    const QLocale system = QLocale::system();
    if (system.language() == QLocale::C || system.language() == QLocale::AnyLanguage)
        return QStringLiteral("en");
    return QLocale::languageToCode(system.language());
}

QString systemRegion()
{
    const QLocale system = QLocale::system();
    if (system.territory() == QLocale::AnyTerritory)
        return {};
    return QLocale::territoryToCode(system.territory());
}

struct ReadChunk
{
    std::vector<std::int16_t> samples;
    QString error;
};

std::vector<std::int16_t> pcmSamples(const QByteArray& pcm)
{
    std::vector<std::int16_t> samples(static_cast<size_t>(pcm.size() / 2));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = qFromLittleEndian<qint16>(pcm.constData() + 2 * i);
    return samples;
}

QString chunkLine(std::int64_t index, qsizetype characters)
{
    return QStringLiteral("PocketSphinx STT chunk ") + QString::number(index) + QStringLiteral(" transcribed: ")
        + QString::number(characters) + QStringLiteral(" chars");
}

QString finishedLine(size_t chunks, qsizetype characters)
{
    return QStringLiteral("PocketSphinx STT session finished (assembled). ") + QString::number(chunks)
        + QStringLiteral(" chunks, ") + QString::number(characters) + QStringLiteral(" chars");
}

} // namespace

QString bestLocale(const QString& requested, const QStringList& supported, const QString& currentRegion)
{
    for (const QString& locale : supported) {
        if (locale.compare(requested, Qt::CaseInsensitive) == 0)
            return locale;
    }
    QStringList sameLanguage;
    for (const QString& locale : supported) {
        if (languageOf(locale) == languageOf(requested))
            sameLanguage.append(locale);
    }
    for (const QString& locale : sameLanguage) {
        if (regionOf(locale) == currentRegion.toUpper())
            return locale;
    }
    if (!sameLanguage.isEmpty())
        return sameLanguage.front();
    const QString english = QStringLiteral("en-US");
    if (supported.contains(english))
        return english;
    return supported.isEmpty() ? english : supported.front();
}

PocketSphinxSTTSession::PocketSphinxSTTSession(
    std::shared_ptr<Platform::SpeechRecognition::SpeechRecognizing> recognizer, std::optional<QString> languageCode)
    : m_recognizer(std::move(recognizer))
    , m_requestedLanguageCode(languageCode ? *languageCode : systemLanguageCode())
{
}

QCoro::Task<void> PocketSphinxSTTSession::start()
{
    if (m_isStarted || m_isStarting)
        throw STTError::sessionAlreadyStarted();
    // Recognition on the device needs no permission here: the decoder is ours.
    if (!m_resolvedLocale)
        m_resolvedLocale = bestLocale(m_requestedLanguageCode, m_recognizer->supportedLocales(), systemRegion());
    m_isStarting = true;
    const std::uint64_t run = m_run;
    const RecognitionOutcome prepared = co_await m_recognizer->prepare();
    if (run != m_run)
        throw STTError::sessionNotStarted();
    m_isStarting = false;
    // A session that cannot start keeps none of the audio it heard.
    if (prepared.status != RecognitionOutcome::Status::recognized)
        m_live = Live{};
    switch (prepared.status) {
    case RecognitionOutcome::Status::modelMissing:
        m_logger.error(prepared.detail);
        throw STTError::offlineModelNotAvailable();
    case RecognitionOutcome::Status::decoderFailed:
    case RecognitionOutcome::Status::stopped:
        m_logger.error(prepared.detail);
        throw STTError::offlineRecognizerUnavailable();
    case RecognitionOutcome::Status::recognized:
        break;
    }
    m_isStarted = true;
    m_logger.info(QStringLiteral("PocketSphinx STT session started (locale: ") + *m_resolvedLocale + QLatin1Char(')'));
    feedLive();
}

QCoro::Task<void> PocketSphinxSTTSession::prepare()
{
    // The recognizer outlives this session's frame: the load goes on if the session goes first.
    const std::shared_ptr<Platform::SpeechRecognition::SpeechRecognizing> recognizer = m_recognizer;
    co_await recognizer->prepare();
}

QCoro::Task<QString> PocketSphinxSTTSession::processChunk(DictationChunkInfo chunk)
{
    if (!m_isStarted || m_isFinished)
        throw STTError::sessionNotStarted();
    // The live audio before the chunk belongs to chunks recognised before it.
    dropLiveBefore(chunk.startTime);
    if (std::optional<std::vector<std::int16_t>> heard = liveSamplesOf(chunk))
        co_return co_await processLiveChunk(std::move(chunk), std::move(*heard));
    const QString path = chunk.audioFilePath.value_or(QString());
    const std::uint64_t run = m_run;
    const std::stop_token stop = m_stop.get_token();
    const int rate = m_recognizer->sampleRate();
    // A chunk the disk could not take comes with its audio in memory and no file.
    if (!chunk.audioFilePath && !chunk.pcmData.isEmpty() && chunk.sampleRate > 0 && chunk.channels > 0) {
        const WavAudio held{WavAudio::Encoding::pcm16, std::int64_t(chunk.sampleRate), chunk.channels, chunk.pcmData};
        auto convertJob = [held, rate] {
            std::vector<std::int16_t> samples = monoSamples(held, rate);
            SpeechLevel::raiseQuietSpeech(samples);
            return samples;
        };
        std::vector<std::int16_t> samples = co_await onDeviceAudioFileQueue().run(std::move(convertJob));
        co_return co_await recognizedText(std::move(samples), chunk.index, run, stop);
    }
    if (path.isEmpty() || !QFileInfo(path).isFile())
        throw STTError::audioReadFailed(path, SessionErrorValue(QStringLiteral("Audio file not found")));
    auto readJob = [path, rate] {
        WavReadResult read = readWavFile(path);
        if (!read.audio)
            return ReadChunk{{}, read.error};
        // A saved chunk of a quiet microphone is heard at the level the decoder needs.
        ReadChunk heard{monoSamples(*read.audio, rate), {}};
        SpeechLevel::raiseQuietSpeech(heard.samples);
        return heard;
    };
    ReadChunk audio = co_await onDeviceAudioFileQueue().run(std::move(readJob));
    if (!audio.error.isEmpty())
        throw STTError::audioReadFailed(path, SessionErrorValue(audio.error));
    co_return co_await recognizedText(std::move(audio.samples), chunk.index, run, stop);
}

QCoro::Task<QString> PocketSphinxSTTSession::recognizedText(std::vector<std::int16_t> samples, std::int64_t index,
                                                            std::uint64_t run, std::stop_token stop)
{
    auto recognizer = m_recognizer;
    auto fed = [pieces = m_piecesFed](std::int64_t) { pieces->fetch_add(1, std::memory_order_relaxed); };
    const RecognitionOutcome outcome = co_await recognizer->recognize(std::move(samples), std::move(stop), fed);
    co_return chunkText(outcome, index, run);
}

QString PocketSphinxSTTSession::chunkText(const RecognitionOutcome& outcome, std::int64_t index, std::uint64_t run)
{
    switch (outcome.status) {
    case RecognitionOutcome::Status::stopped:
        throw STTError::transcriptionFailed(SessionErrorValue(QStringLiteral("Recognition cancelled")));
    case RecognitionOutcome::Status::modelMissing:
        throw STTError::offlineModelNotAvailable();
    case RecognitionOutcome::Status::decoderFailed:
        throw STTError::transcriptionFailed(SessionErrorValue(outcome.detail));
    case RecognitionOutcome::Status::recognized:
        break;
    }
    // A session cancelled meanwhile has started over: the text belongs to none of its chunks.
    if (run == m_run)
        m_chunkTexts.emplace_back(index, outcome.text);
    m_logger.debug(chunkLine(index, outcome.text.size()));
    return outcome.text;
}

QCoro::Task<QString> PocketSphinxSTTSession::processLiveChunk(DictationChunkInfo chunk,
                                                              std::vector<std::int16_t> samples)
{
    const std::uint64_t run = m_run;
    const std::stop_token stop = m_stop.get_token();
    const auto count = static_cast<std::int64_t>(samples.size());
    const std::int64_t silence = m_liveSilenceSamples;
    std::vector<std::int16_t> framed(static_cast<size_t>(silence), 0);
    framed.insert(framed.end(), samples.begin(), samples.end());
    framed.insert(framed.end(), static_cast<size_t>(silence), 0);
    // The gain is the whole chunk's, as its padded file gets: a quiet chunk is heard again raised,
    // since what was fed while the key was held had none.
    const double gain = SpeechLevel::gainFor(framed);
    if (gain != 1.0)
        SpeechLevel::applyGain(framed, gain);
    // The utterance was fed at the gain of the chunk before; within a few dB of this chunk's it
    // heard the chunk at its level.
    const bool fedAtItsLevel = std::abs(20 * std::log10(gain / m_live.gain)) <= liveGainToleranceDB;
    std::unique_ptr<Platform::SpeechRecognition::StreamedUtterance> utterance;
    std::vector<std::int16_t> tail;
    // An utterance fed past the chunk's end cannot end at it.
    if (fedAtItsLevel && m_live.utterance && m_live.fed <= silence + count) {
        utterance = std::move(m_live.utterance);
        tail.assign(static_cast<size_t>(std::max<std::int64_t>(0, silence - m_live.fed)), 0);
        tail.insert(tail.end(), samples.begin() + std::max<std::int64_t>(0, m_live.fed - silence), samples.end());
        tail.insert(tail.end(), static_cast<size_t>(silence), 0);
        if (m_live.gain != 1.0)
            SpeechLevel::applyGain(tail, m_live.gain);
    }
    // The microphone's level holds: the next chunk's audio is fed at this one's gain.
    *m_liveGain = gain;
    // The finish is queued before the next utterance's audio, which would otherwise take the decoder.
    std::optional<QCoro::Task<std::optional<RecognitionOutcome>>> finishing;
    if (utterance)
        finishing.emplace(utterance->finish(std::move(tail)));
    const size_t taken = std::min(m_live.samples.size(), samples.size());
    m_live.samples.erase(m_live.samples.begin(), m_live.samples.begin() + static_cast<std::ptrdiff_t>(taken));
    m_live.startTime = chunk.endTime;
    m_live.utterance.reset();
    m_live.fed = 0;
    feedLive();
    if (finishing) {
        std::optional<RecognitionOutcome> outcome = co_await std::move(*finishing);
        if (outcome)
            co_return chunkText(*outcome, chunk.index, run);
        // The decoder went to another recognition meanwhile: the chunk is recognised whole.
    }
    co_return co_await recognizedText(std::move(framed), chunk.index, run, stop);
}

std::optional<std::vector<std::int16_t>> PocketSphinxSTTSession::liveSamplesOf(const DictationChunkInfo& chunk) const
{
    if (m_liveOff || m_live.samples.empty() || chunk.channels != 1
        || chunk.sampleRate != double(m_recognizer->sampleRate()) || chunk.pcmData.size() < 2)
        return std::nullopt;
    const std::int64_t offset = liveOffset(chunk.startTime);
    if (offset < 0 || offset >= std::int64_t(m_live.samples.size()))
        return std::nullopt;
    std::vector<std::int16_t> samples = pcmSamples(chunk.pcmData);
    const auto heard = m_live.samples.begin() + static_cast<std::ptrdiff_t>(offset);
    const auto common = std::min<std::ptrdiff_t>(std::ptrdiff_t(samples.size()), m_live.samples.end() - heard);
    if (!std::equal(samples.begin(), samples.begin() + common, heard))
        return std::nullopt;
    return samples;
}

bool PocketSphinxSTTSession::heardLive(const DictationChunkInfo& chunk) const
{
    return m_isStarted && !m_isFinished && liveSamplesOf(chunk).has_value();
}

void PocketSphinxSTTSession::hearLiveAudio(const DictationChunkInfo& piece)
{
    if (m_isFinished || m_liveOff)
        return;
    if (piece.channels != 1 || piece.sampleRate != double(m_recognizer->sampleRate())) {
        stopFollowingLive();
        return;
    }
    // After a gap in the capture (an interruption) the audio is followed afresh from the piece.
    if (!m_live.samples.empty() && std::llabs(liveOffset(piece.startTime) - std::int64_t(m_live.samples.size())) > 1)
        m_live = Live{};
    if (m_live.samples.empty())
        m_live.startTime = piece.startTime;
    const std::vector<std::int16_t> samples = pcmSamples(piece.pcmData);
    m_live.samples.insert(m_live.samples.end(), samples.begin(), samples.end());
    // A chunk is at most a minute: audio no chunk takes for longer is not followed.
    if (std::int64_t(m_live.samples.size()) > std::int64_t(m_recognizer->sampleRate()) * 120) {
        stopFollowingLive();
        return;
    }
    feedLive();
}

void PocketSphinxSTTSession::feedLive()
{
    if (!m_isStarted || m_isFinished || m_liveOff || m_live.samples.empty())
        return;
    if (!m_live.utterance) {
        m_live.utterance = m_recognizer->openUtterance(m_stop.get_token());
        m_live.fed = 0;
        m_live.gain = *m_liveGain;
        if (!m_live.utterance) {
            stopFollowingLive();
            return;
        }
    }
    // Whole pieces from the utterance's start, as a whole chunk is fed: the decoder hears the
    // same calls either way.
    const std::int64_t silence = m_liveSilenceSamples;
    const std::int64_t available = silence + static_cast<std::int64_t>(m_live.samples.size());
    const std::int64_t ready = available / Platform::SpeechRecognition::feedPieceSamples
        * Platform::SpeechRecognition::feedPieceSamples;
    if (ready <= m_live.fed)
        return;
    std::vector<std::int16_t> piece;
    piece.reserve(static_cast<size_t>(ready - m_live.fed));
    for (std::int64_t i = m_live.fed; i < ready; ++i)
        piece.push_back(i < silence ? std::int16_t(0) : m_live.samples[static_cast<size_t>(i - silence)]);
    m_live.fed = ready;
    if (m_live.gain != 1.0)
        SpeechLevel::applyGain(piece, m_live.gain);
    m_live.utterance->feed(std::move(piece));
}

std::int64_t PocketSphinxSTTSession::liveOffset(double time) const
{
    return std::llround((time - m_live.startTime) * m_recognizer->sampleRate());
}

void PocketSphinxSTTSession::dropLiveBefore(double time)
{
    const std::int64_t offset = liveOffset(time);
    if (m_live.samples.empty() || offset <= 0)
        return;
    m_live.utterance.reset();
    m_live.fed = 0;
    const auto drop = static_cast<size_t>(std::min<std::int64_t>(offset, std::int64_t(m_live.samples.size())));
    m_live.samples.erase(m_live.samples.begin(), m_live.samples.begin() + static_cast<std::ptrdiff_t>(drop));
    m_live.startTime = time;
    feedLive();
}

void PocketSphinxSTTSession::stopFollowingLive()
{
    m_liveOff = true;
    m_live = Live{};
}

QCoro::Task<QString> PocketSphinxSTTSession::finish()
{
    if (!m_isStarted)
        throw STTError::sessionNotStarted();
    if (m_isFinished)
        throw STTError::sessionAlreadyFinished();
    m_isFinished = true;
    m_live = Live{};
    auto ordered = m_chunkTexts;
    std::stable_sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QStringList texts;
    for (const auto& [index, text] : ordered) {
        if (!text.isEmpty())
            texts.append(text);
    }
    QString joined = texts.join(QLatin1Char(' '));
    m_logger.info(finishedLine(m_chunkTexts.size(), joined.size()));
    co_return joined;
}

QCoro::Task<void> PocketSphinxSTTSession::cancel()
{
    m_stop.request_stop();
    m_stop = std::stop_source();
    ++m_run;
    m_chunkTexts.clear();
    m_live = Live{};
    m_liveOff = false;
    m_isStarted = false;
    m_isStarting = false;
    m_isFinished = false;
    m_logger.info(QStringLiteral("PocketSphinx STT session cancelled"));
    co_return;
}

} // namespace vorela
