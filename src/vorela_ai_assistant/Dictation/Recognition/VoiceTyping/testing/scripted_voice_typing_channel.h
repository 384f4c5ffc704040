#pragma once
// A voice-typing channel whose server is the test: connect attempts answer as planned, server
// messages and receive failures are handed over when the test says, and everything sent is kept.

#include "Dictation/Recognition/VoiceTyping/voice_typing_channel.h"
#include "Foundation/oneshot.h"
#include "Foundation/stream.h"

#include <deque>
#include <variant>
#include <vector>

namespace vorela::testing {

class ScriptedVoiceTypingChannel final : public VoiceTypingChannel
{
public:
    struct ConnectPlan
    {
        enum class Kind { open, fail, stall };
        Kind kind = Kind::open;
        // Of fail.
        std::optional<STTError> error{};
    };

    struct SentAudio
    {
        AudioEncodedPayload audio;
        bool isFinal = false;
        double startTime = 0;
        double endTime = 0;
    };

    ScriptedVoiceTypingChannel();

    // Attempts beyond the plan open.
    void planConnects(std::vector<ConnectPlan> plans);
    void deliver(VoiceTypingServerMessage message);
    void failReceiving(STTError error);
    void setSessionUUID(std::optional<QString> uuid) { m_sessionUUID = std::move(uuid); }
    // Every later send of that kind throws the error.
    void failTextSends(std::optional<STTError> error) { m_textFailure = std::move(error); }
    void failAudioSends(std::optional<STTError> error) { m_audioFailure = std::move(error); }

    QCoro::Task<void> connect(QString token, std::stop_token stop) override;
    void disconnect() override;
    QCoro::Task<void> sendText(QByteArray json) override;
    QCoro::Task<void> sendAudio(AudioEncodedPayload audio, bool isFinal, double startTime, double endTime) override;
    QCoro::Task<VoiceTypingServerMessage> receiveMessage(std::stop_token stop) override;
    bool isConnected() const override { return m_connected; }
    std::optional<QString> sessionUUID() const override { return m_sessionUUID; }
    STTWebSocketStats stats() const override;

    const QStringList& connectTokens() const { return m_connectTokens; }
    int disconnects() const { return m_disconnects; }
    const std::vector<QByteArray>& texts() const { return m_texts; }
    const std::vector<SentAudio>& audio() const { return m_audio; }

private:
    using Incoming = std::variant<VoiceTypingServerMessage, STTError>;

    std::deque<ConnectPlan> m_plans;
    QStringList m_connectTokens;
    int m_disconnects = 0;
    bool m_connected = false;
    std::optional<QString> m_sessionUUID;
    std::optional<STTError> m_textFailure;
    std::optional<STTError> m_audioFailure;
    std::vector<QByteArray> m_texts;
    std::vector<SentAudio> m_audio;
    fdn::AsyncStream<Incoming> m_incoming;
    fdn::StreamContinuation<Incoming> m_incomingContinuation;
};

} // namespace vorela::testing
