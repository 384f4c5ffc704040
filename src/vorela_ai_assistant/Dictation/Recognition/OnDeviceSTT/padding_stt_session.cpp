#include "Dictation/Recognition/OnDeviceSTT/padding_stt_session.h"

#include "Dictation/Recognition/OnDeviceSTT/audio_silence_padder.h"
#include "Dictation/Recognition/OnDeviceSTT/on_device_audio_queue.h"

#include "Foundation/attempt.h"

#include <QDir>
#include <QUuid>

#include <exception>

namespace vorela {
namespace {

QString paddingFailedLine(const QString& path, const QString& error)
{
    return QStringLiteral("Silence padding failed for ") + path + QStringLiteral(" - transcribing unpadded: ") + error;
}

} // namespace

PaddingSTTSession::PaddingSTTSession(std::shared_ptr<STTSession> wrapped, double padSeconds)
    : m_wrapped(std::move(wrapped))
    , m_padSeconds(padSeconds)
    , m_temporaryDirectory(QDir::tempPath() + QStringLiteral("/stt-silence-pad-")
                           + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper())
{
}

QCoro::Task<void> PaddingSTTSession::start()
{
    co_await m_wrapped->start();
}

QCoro::Task<void> PaddingSTTSession::recordingDidStop()
{
    co_await m_wrapped->recordingDidStop();
}

QCoro::Task<std::optional<QString>> PaddingSTTSession::paddedFile(QString path)
{
    auto job = [path, folder = m_temporaryDirectory, made = m_folderMade, seconds = m_padSeconds] {
        AudioSilencePadder::PadResult result;
        if (!*made && !AudioSilencePadder::makeFolder(folder, &result.error))
            return result;
        *made = true;
        return AudioSilencePadder::padFile(path, folder, seconds);
    };
    const AudioSilencePadder::PadResult result = co_await onDeviceAudioFileQueue().run(std::move(job));
    if (!result.path)
        m_logger.warning(paddingFailedLine(path, result.error));
    std::optional<QString> padded = result.path;
    co_return padded;
}

QCoro::Task<DictationChunkInfo> PaddingSTTSession::paddedChunk(DictationChunkInfo chunk)
{
    if (!chunk.audioFilePath || m_wrapped->heardLive(chunk))
        co_return chunk;
    const std::optional<QString> padded = co_await paddedFile(*chunk.audioFilePath);
    if (!padded)
        co_return chunk;
    DictationChunkInfo copy = chunk;
    copy.audioFilePath = *padded;
    copy.endTime = chunk.startTime + (chunk.endTime - chunk.startTime) + 2 * m_padSeconds;
    copy.pcmData.clear();
    co_return copy;
}

QCoro::Task<QString> PaddingSTTSession::processChunk(DictationChunkInfo chunk)
{
    DictationChunkInfo padded = co_await paddedChunk(std::move(chunk));
    co_return co_await m_wrapped->processChunk(std::move(padded));
}

QCoro::Task<QString> PaddingSTTSession::processFinalChunk(DictationChunkInfo chunk)
{
    DictationChunkInfo padded = co_await paddedChunk(std::move(chunk));
    co_return co_await m_wrapped->processFinalChunk(std::move(padded));
}

QCoro::Task<QString> PaddingSTTSession::finish()
{
    std::exception_ptr failure;
    QString text;
    auto finishCall = [&] { return m_wrapped->finish(); };
    auto finishAttempt = co_await fdn::attempt(finishCall);
    failure = std::move(finishAttempt).into(text);
    co_await removeFolder();
    if (failure)
        std::rethrow_exception(failure);
    co_return text;
}

QCoro::Task<void> PaddingSTTSession::cancel()
{
    co_await m_wrapped->cancel();
    co_await removeFolder();
}

QCoro::Task<void> PaddingSTTSession::removeFolder()
{
    auto job = [folder = m_temporaryDirectory, made = m_folderMade] {
        AudioSilencePadder::removeFolder(folder);
        *made = false;
    };
    co_await onDeviceAudioFileQueue().run(std::move(job));
}

} // namespace vorela
