#pragma once
// The on-device session on the system recognizer (PocketSphinx): each chunk file is recognised
// on the process's one decoder and the chunk texts are joined in chunk order at finish. Its
// locale is the installed model best matching the requested language. cancel() stops the
// recognitions in flight within one 100 ms piece of audio. Main thread.

#include "Dictation/Recognition/SpeechToText/stt_session.h"

#include "Foundation/log.h"
#include "Platform/SpeechRecognition/speech_recognizer.h"

#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <utility>
#include <vector>

namespace vorela {

// The supported locale to recognise `requested` ("sv", "en-GB") in: the exact identifier, else the
// first of the same language in `currentRegion`, else the first of the same language, else
// "en-US", else the first supported, else "en-US".
QString bestLocale(const QString& requested, const QStringList& supported, const QString& currentRegion);

class PocketSphinxSTTSession final : public STTSession
{
public:
    // Without a language code the system locale's language is asked for, "en" when it has none.
    explicit PocketSphinxSTTSession(std::shared_ptr<Platform::SpeechRecognition::SpeechRecognizing> recognizer,
                                    std::optional<QString> languageCode = std::nullopt);

    QString providerName() const override { return QStringLiteral("pocketsphinx"); }
    QString displayName() const override { return QStringLiteral("PocketSphinx"); }

    QCoro::Task<void> start() override;
    QCoro::Task<QString> processChunk(DictationChunkInfo chunk) override;
    QCoro::Task<QString> finish() override;
    QCoro::Task<void> cancel() override;

    const QString& requestedLanguageCode() const { return m_requestedLanguageCode; }
    // Set by the first start, kept across cancel.
    const std::optional<QString>& resolvedLocale() const { return m_resolvedLocale; }

private:
    std::shared_ptr<Platform::SpeechRecognition::SpeechRecognizing> m_recognizer;
    QString m_requestedLanguageCode;
    std::optional<QString> m_resolvedLocale;
    std::vector<std::pair<std::int64_t, QString>> m_chunkTexts;
    bool m_isStarted = false;
    bool m_isStarting = false;
    bool m_isFinished = false;
    // Each cancel stops the recognitions of the run before it and starts a new run.
    std::stop_source m_stop;
    std::uint64_t m_run = 0;
    fdn::Logger m_logger{QStringLiteral("com.vorela.ai-assistant.PocketSphinxSTTSession")};
};

} // namespace vorela
