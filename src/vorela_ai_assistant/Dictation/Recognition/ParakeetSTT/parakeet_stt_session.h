#pragma once
// The preferred on-device speech-to-text session: each chunk file transcribed by the process's
// Parakeet recognizer, the chunk texts joined in chunk order at finish. Its state is behind one
// mutex; chunk operations may overlap while their transcriptions run.

#include "Dictation/Recognition/ParakeetSTT/parakeet_audio_converter.h"
#include "Dictation/Recognition/ParakeetSTT/parakeet_model_manager.h"

#include "Dictation/Recognition/SpeechToText/stt_session.h"
#include "Foundation/log.h"

#include <QStringList>

#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

namespace vorela {

class ParakeetSTTSession final : public STTSession
{
public:
    // The recognition language table: the Latin-script languages first, then the others.
    static constexpr std::array<std::string_view, 28> recognitionLanguages{
        "en", "es", "fr", "de", "it", "pt", "ro", "nl", "da", "sv", "fi", "hu", "et", "lv",
        "lt", "mt", "pl", "cs", "sk", "sl", "hr", "bs", "ru", "uk", "be", "bg", "sr", "el"};
    static constexpr std::size_t latinLanguageCount = 22;

    ParakeetSTTSession(std::shared_ptr<ParakeetTranscribing> modelManager, QStringList languageCodes,
                       fdn::Logger logger = fdn::Logger(QStringLiteral("com.vorela.ai-assistant.ParakeetSTTSession")));

    // "en" when every code names a Latin-script language of the table; none otherwise.
    static std::optional<QString> languageHint(const QStringList& languageCodes);
    const std::optional<QString>& language() const { return m_language; }

    QString providerName() const override { return QStringLiteral("parakeet"); }
    QString displayName() const override { return QStringLiteral("Parakeet"); }

    QCoro::Task<void> start() override;
    QCoro::Task<QString> processChunk(DictationChunkInfo chunk) override;
    QCoro::Task<QString> finish() override;
    QCoro::Task<void> cancel() override;

private:
    struct ChunkText
    {
        std::int64_t index = 0;
        QString text;
    };

    const std::shared_ptr<ParakeetTranscribing> m_modelManager;
    const std::optional<QString> m_language;
    const fdn::Logger m_logger;

    std::mutex m_mutex;
    std::shared_ptr<const ParakeetAudioConverter> m_audioConverter;
    std::vector<ChunkText> m_chunkTexts;
    bool m_isStarted = false;
    bool m_isFinished = false;
};

} // namespace vorela
