#pragma once
// Which on-device session a dictation gets: the Parakeet session while its models are loaded,
// else the system recognizer (PocketSphinx) session; every session handed out is padded with
// 0.8 s of silence around each chunk. Keeps only the gain the last chunk was heard at, which the
// next session's live audio starts from (a microphone's level holds); never fails. Main thread.

#include "Dictation/Recognition/OnDeviceSTT/parakeet_models.h"
#include "Dictation/Recognition/SpeechToText/stt_session.h"

#include "Foundation/log.h"
#include "Platform/SpeechRecognition/speech_recognizer.h"

#include <memory>

namespace vorela {

// "parakeet", "systemRecognizer".
QString strategyName(OfflineSTTStrategy strategy);

class OfflineSTTSessionProvider final : public OfflineSTTSessionProviding
{
public:
    static constexpr double padSeconds = 0.8;

    OfflineSTTSessionProvider(std::shared_ptr<ParakeetModelManaging> parakeet,
                              std::shared_ptr<Platform::SpeechRecognition::SpeechRecognizing> recognizer);

    QCoro::Task<std::shared_ptr<STTSession>> forStrategy(OfflineSTTStrategy strategy,
                                                         QStringList languageCodes) override;
    QCoro::Task<std::shared_ptr<STTSession>> makePreferredSession(QStringList languageCodes) override;
    // The strategy's padded session, or none when it cannot be served now.
    QCoro::Task<std::shared_ptr<STTSession>> makeSession(OfflineSTTStrategy strategy, QStringList languageCodes);

private:
    std::shared_ptr<STTSession> systemRecognizerSession(const QStringList& languageCodes) const;

    std::shared_ptr<ParakeetModelManaging> m_parakeet;
    std::shared_ptr<Platform::SpeechRecognition::SpeechRecognizing> m_recognizer;
    const std::shared_ptr<double> m_liveGain = std::make_shared<double>(1.0);
    fdn::Logger m_logger{QStringLiteral("com.vorela.ai-assistant.OfflineSTTSessionProvider")};
};

} // namespace vorela
