#include "Dictation/Recognition/ParakeetSTT/parakeet_stt_session.h"

#include "Foundation/thread_pool_task.h"

#include "Foundation/attempt.h"

#include <algorithm>

namespace vorela {

namespace {

QString startedLine(const std::optional<QString>& language)
{
    return QStringLiteral("Parakeet STT session started (language: ") + language.value_or(QStringLiteral("none"))
        + QLatin1Char(')');
}

QString chunkLine(std::int64_t index, const QString& text, float confidence)
{
    return QStringLiteral("Parakeet STT chunk ") + QString::number(index) + QStringLiteral(" transcribed: ")
        + QString::number(text.size()) + QStringLiteral(" chars, confidence ") + QString::number(confidence, 'f', 2);
}

QString finishedLine(std::size_t chunks, const QString& text)
{
    return QStringLiteral("Parakeet STT session finished (assembled). ") + QString::number(chunks)
        + QStringLiteral(" chunks, ") + QString::number(text.size()) + QStringLiteral(" chars");
}

} // namespace

ParakeetSTTSession::ParakeetSTTSession(std::shared_ptr<ParakeetTranscribing> modelManager, QStringList languageCodes,
                                       fdn::Logger logger)
    : m_modelManager(std::move(modelManager))
    , m_language(languageHint(languageCodes))
    , m_logger(std::move(logger))
{
}

std::optional<QString> ParakeetSTTSession::languageHint(const QStringList& languageCodes)
{
    if (languageCodes.isEmpty())
        return std::nullopt;
    for (const QString& code : languageCodes) {
        qsizetype end = code.size();
        for (const QChar separator : {QLatin1Char('-'), QLatin1Char('_')}) {
            const qsizetype at = code.indexOf(separator);
            if (at >= 0)
                end = std::min(end, at);
        }
        const QByteArray base = code.left(end).toLower().toLatin1();
        const auto found = std::find(recognitionLanguages.begin(), recognitionLanguages.end(),
                                     std::string_view(base.constData(), static_cast<size_t>(base.size())));
        if (found == recognitionLanguages.end()
            || static_cast<std::size_t>(found - recognitionLanguages.begin()) >= latinLanguageCount)
            return std::nullopt;
    }
    return QString::fromLatin1(recognitionLanguages[0].data(), qsizetype(recognitionLanguages[0].size()));
}

QCoro::Task<void> ParakeetSTTSession::start()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_isStarted)
            throw STTError::sessionAlreadyStarted();
        m_isStarted = true;
        m_audioConverter = std::make_shared<const ParakeetAudioConverter>();
    }
    auto ensureLoadedCall = [&] { return m_modelManager->ensureLoaded(); };
    std::exception_ptr failure = co_await fdn::attempt(ensureLoadedCall);
    if (failure)
        throw STTError::modelLoadFailed(SessionErrorValue(failure));
    m_logger.info(startedLine(m_language));
}

QCoro::Task<QString> ParakeetSTTSession::processChunk(DictationChunkInfo chunk)
{
    std::shared_ptr<const ParakeetAudioConverter> converter;
    {
        std::lock_guard lock(m_mutex);
        if (!m_isStarted || m_isFinished || !m_audioConverter)
            throw STTError::sessionNotStarted();
        converter = m_audioConverter;
    }
    const QString path = chunk.audioFilePath.value_or(QString());
    std::vector<float> samples;
    std::exception_ptr readFailure;
    try {
        if (path.isEmpty())
            throw ParakeetAudioReadError("the chunk has no audio file");
        auto read = [converter, path] { return converter->read(path); };
        samples = co_await fdn::inBackground(std::move(read));
    } catch (...) {
        readFailure = std::current_exception();
    }
    if (readFailure)
        throw STTError::audioReadFailed(path, SessionErrorValue(readFailure));

    ParakeetTranscription result;
    auto transcribeCall = [&] { return m_modelManager->transcribe(std::move(samples), m_language); };
    auto transcribeAttempt = co_await fdn::attempt(transcribeCall);
    std::exception_ptr transcriptionFailure = std::move(transcribeAttempt).into(result);
    if (transcriptionFailure)
        throw STTError::transcriptionFailed(SessionErrorValue(transcriptionFailure));

    const QString text = result.text.trimmed();
    {
        std::lock_guard lock(m_mutex);
        m_chunkTexts.push_back({chunk.index, text});
    }
    m_logger.debug(chunkLine(chunk.index, text, result.confidence));
    co_return text;
}

QCoro::Task<QString> ParakeetSTTSession::finish()
{
    std::vector<ChunkText> pairs;
    {
        std::lock_guard lock(m_mutex);
        if (!m_isStarted)
            throw STTError::sessionNotStarted();
        if (m_isFinished)
            throw STTError::sessionAlreadyFinished();
        m_isFinished = true;
        pairs = m_chunkTexts;
    }
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const ChunkText& a, const ChunkText& b) { return a.index < b.index; });
    QStringList texts;
    for (const ChunkText& pair : pairs) {
        if (!pair.text.isEmpty())
            texts.append(pair.text);
    }
    const QString joined = texts.join(QLatin1Char(' '));
    m_logger.info(finishedLine(pairs.size(), joined));
    co_return joined;
}

QCoro::Task<void> ParakeetSTTSession::cancel()
{
    {
        std::lock_guard lock(m_mutex);
        m_chunkTexts.clear();
        m_isStarted = false;
        m_isFinished = false;
        m_audioConverter.reset();
    }
    m_logger.info(QStringLiteral("Parakeet STT session cancelled"));
    co_return;
}

} // namespace vorela
