#include "Dictation/Recognition/OnDeviceSTT/pocket_sphinx_stt_session.h"

#include "Dictation/Recognition/OnDeviceSTT/on_device_audio_queue.h"
#include "Dictation/Recognition/OnDeviceSTT/wav_audio.h"

#include <QFileInfo>
#include <QLocale>

#include <algorithm>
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
}

QCoro::Task<QString> PocketSphinxSTTSession::processChunk(DictationChunkInfo chunk)
{
    if (!m_isStarted || m_isFinished)
        throw STTError::sessionNotStarted();
    const QString path = chunk.audioFilePath.value_or(QString());
    if (path.isEmpty() || !QFileInfo(path).isFile())
        throw STTError::audioReadFailed(path, SessionErrorValue(QStringLiteral("Audio file not found")));

    const std::uint64_t run = m_run;
    const std::stop_token stop = m_stop.get_token();
    const int rate = m_recognizer->sampleRate();
    auto readJob = [path, rate] {
        WavReadResult read = readWavFile(path);
        if (!read.audio)
            return ReadChunk{{}, read.error};
        return ReadChunk{monoSamples(*read.audio, rate), {}};
    };
    ReadChunk audio = co_await onDeviceAudioFileQueue().run(std::move(readJob));
    if (!audio.error.isEmpty())
        throw STTError::audioReadFailed(path, SessionErrorValue(audio.error));

    auto recognizer = m_recognizer;
    const RecognitionOutcome outcome = co_await recognizer->recognize(std::move(audio.samples), stop);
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
        m_chunkTexts.emplace_back(chunk.index, outcome.text);
    m_logger.debug(chunkLine(chunk.index, outcome.text.size()));
    QString text = outcome.text;
    co_return text;
}

QCoro::Task<QString> PocketSphinxSTTSession::finish()
{
    if (!m_isStarted)
        throw STTError::sessionNotStarted();
    if (m_isFinished)
        throw STTError::sessionAlreadyFinished();
    m_isFinished = true;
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
    m_isStarted = false;
    m_isStarting = false;
    m_isFinished = false;
    m_logger.info(QStringLiteral("PocketSphinx STT session cancelled"));
    co_return;
}

} // namespace vorela
