#pragma once
// Wraps an on-device session so that it hears every chunk with silence before and after it: each
// chunk file is copied, padded, into this session's own private folder, which finish and cancel
// remove. A chunk that cannot be padded goes to the wrapped session as it is, and so does one the
// wrapped session has heard live (it frames that audio with silence itself). Main thread.

#include "Dictation/Recognition/SpeechToText/stt_session.h"

#include "Foundation/log.h"

#include <memory>
#include <optional>

namespace vorela {

class PaddingSTTSession final : public STTSession
{
public:
    // The folder is $TMPDIR (or /tmp)/stt-silence-pad-<UUID>, made 0700 by the first padding.
    PaddingSTTSession(std::shared_ptr<STTSession> wrapped, double padSeconds);

    QString providerName() const override { return m_wrapped->providerName(); }
    QString displayName() const override { return m_wrapped->displayName(); }

    QCoro::Task<void> start() override;
    QCoro::Task<QString> processChunk(DictationChunkInfo chunk) override;
    QCoro::Task<QString> processFinalChunk(DictationChunkInfo chunk) override;
    QCoro::Task<QString> finish() override;
    QCoro::Task<void> cancel() override;
    QCoro::Task<void> recordingDidStop() override;
    QCoro::Task<void> prepare() override { return m_wrapped->prepare(); }
    std::int64_t recognitionProgress() const override { return m_wrapped->recognitionProgress(); }
    void hearLiveAudio(const DictationChunkInfo& piece) override { m_wrapped->hearLiveAudio(piece); }
    bool heardLive(const DictationChunkInfo& chunk) const override { return m_wrapped->heardLive(chunk); }

    const std::shared_ptr<STTSession>& wrapped() const { return m_wrapped; }
    double padSeconds() const { return m_padSeconds; }
    const QString& temporaryDirectory() const { return m_temporaryDirectory; }

    // A padded copy of the file, none (after a warning) when it cannot be made.
    QCoro::Task<std::optional<QString>> paddedFile(QString path);

private:
    QCoro::Task<DictationChunkInfo> paddedChunk(DictationChunkInfo chunk);
    QCoro::Task<void> removeFolder();

    std::shared_ptr<STTSession> m_wrapped;
    double m_padSeconds;
    QString m_temporaryDirectory;
    // Whether this session made its folder; read and set on the file queue only.
    std::shared_ptr<bool> m_folderMade = std::make_shared<bool>(false);
    fdn::Logger m_logger{QStringLiteral("com.vorela.ai-assistant.PaddingSTTSession")};
};

} // namespace vorela
