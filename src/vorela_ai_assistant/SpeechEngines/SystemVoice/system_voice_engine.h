// The system voice as a speech engine: it makes no audio data of its own for the playback
// service; it speaks each piece of text itself and reports the words as they are heard.
#pragma once

#include "PlayerEngine/audio_synthesis_engine.h"
#include "SpeechEngines/SystemVoice/system_speech_synthesizer.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace vorela::speech {

struct SystemVoiceEngineEnvironment
{
    std::shared_ptr<SpeechSynthesisSource> source;
    SystemSpeechSynthesizer::OutputProvider output;
    // The language code of a text when its recognition is reliable.
    std::function<std::optional<QString>(const QString&)> detectLanguage;
    // The default clock when null.
    fdn::Clock* clock = nullptr;
};

// espeak-ng, the session's sound server and the language recognizer.
SystemVoiceEngineEnvironment systemVoiceEngineEnvironment();

// Bound to the main thread: made there, and every call and report happens there.
class SystemVoiceEngine final : public QObject, public AudioSynthesisEngine, private SystemSpeechSynthesizer::Delegate
{
    Q_OBJECT

public:
    explicit SystemVoiceEngine(QObject* parent = nullptr);
    explicit SystemVoiceEngine(SystemVoiceEngineEnvironment environment, QObject* parent = nullptr);
    ~SystemVoiceEngine() override;

    std::shared_ptr<AudioSynthesisEngineDelegate> delegate() const override { return m_delegate.lock(); }
    void setDelegate(std::weak_ptr<AudioSynthesisEngineDelegate> delegate) override
    {
        m_delegate = std::move(delegate);
    }
    EngineState engineState() const override { return m_engineState; }

    void speak(const QString& text, VoiceRef voice, float rate, qint64 startOffset) override;
    void pause() override;
    void resume() override;
    void stop() override;
    void seek(qint64 characterOffset) override;
    bool setRate(float rate) override;
    bool setVoice(VoiceRef voice) override;
    void prepare(const QString& text, VoiceRef voice, float rate) override;
    void dropPrepared() override;

    // The synthesizer's rate for a speed factor (1.0 is normal speed).
    static float utteranceRate(float speed);
    // The system voice an utterance of `text` gets for `voice`; none for the default voice.
    std::optional<QString> systemVoiceFor(const VoiceRef& voice, const QString& text) const;

private:
    void setState(EngineState state);
    void makeAndSpeakUtterance(const QString& text);
    UtteranceRef utteranceOf(const QString& text, const VoiceRef& voice, float rate) const;

    void willSpeakWord(const UtteranceRef& utterance, qint64 start) override;
    void didFinish(const UtteranceRef& utterance) override;
    void didCancel(const UtteranceRef& utterance) override;
    void didFail(const UtteranceRef& utterance, std::exception_ptr error) override;
    void handleWordProgress(const UtteranceRef& utterance, qint64 start);
    // The shared end of an utterance; `report` tells the delegate how.
    void handleEnd(const UtteranceRef& utterance, const std::function<void(AudioSynthesisEngineDelegate&)>& report);

    SystemVoiceEngineEnvironment m_environment;
    std::weak_ptr<AudioSynthesisEngineDelegate> m_delegate;
    EngineState m_engineState = EngineState::idle;
    std::unique_ptr<SystemSpeechSynthesizer> m_synthesizer;
    UtteranceRef m_lastActiveUtterance;
    qint64 m_baseOffset = 0;
    bool m_isChangingConfiguration = false;
    std::optional<QString> m_currentText;
    VoiceRef m_currentVoice;
    float m_currentRate = 1.0f;
    qint64 m_lastReportedOffset = 0;
};

} // namespace vorela::speech
