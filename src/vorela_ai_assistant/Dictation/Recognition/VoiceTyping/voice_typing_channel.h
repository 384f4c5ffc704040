#pragma once
// What the cloud session needs of its voice-typing connection: connect with the ID token, send
// text and audio messages, hand over the server's messages one at a time, and its counters. The
// WebSocket client is adapted to it; tests script the server through it.

#include "Dictation/Recognition/SpeechToText/stt_values.h"
#include "Dictation/Recognition/VoiceTyping/voice_typing_messages.h"
#include "Dictation/Recognition/VoiceTyping/voice_typing_web_socket_client.h"

#include <QByteArray>
#include <QString>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <stop_token>

namespace vorela {

// Used on the main thread. Every throwing member throws STTError.
class VoiceTypingChannel
{
public:
    virtual ~VoiceTypingChannel() = default;

    // Opens the connection and sends the authentication and client-information messages.
    // `stop` breaks an opening under way; the connect then fails.
    virtual QCoro::Task<void> connect(QString token, std::stop_token stop) = 0;
    virtual void disconnect() = 0;
    virtual QCoro::Task<void> sendText(QByteArray json) = 0;
    virtual QCoro::Task<void> sendAudio(AudioEncodedPayload audio, bool isFinal, double startTime, double endTime) = 0;
    // The next server message other than "SessionCreated"; `stop` ends the wait with
    // connectionFailed.
    virtual QCoro::Task<VoiceTypingServerMessage> receiveMessage(std::stop_token stop) = 0;

    virtual bool isConnected() const = 0;
    // Absent until the server has named the session.
    virtual std::optional<QString> sessionUUID() const = 0;
    virtual STTWebSocketStats stats() const = 0;
    // The dictation's session log for the connection's own records.
    virtual void setSessionLogger(std::shared_ptr<DictationSessionLogging>) {}
};

// The channel over the voice-typing WebSocket client.
class VoiceTypingClientChannel final : public VoiceTypingChannel
{
public:
    explicit VoiceTypingClientChannel(std::shared_ptr<VoiceTypingWebSocketClient> client);

    QCoro::Task<void> connect(QString token, std::stop_token stop) override;
    void disconnect() override;
    QCoro::Task<void> sendText(QByteArray json) override;
    QCoro::Task<void> sendAudio(AudioEncodedPayload audio, bool isFinal, double startTime, double endTime) override;
    QCoro::Task<VoiceTypingServerMessage> receiveMessage(std::stop_token stop) override;
    bool isConnected() const override;
    std::optional<QString> sessionUUID() const override;
    STTWebSocketStats stats() const override;
    void setSessionLogger(std::shared_ptr<DictationSessionLogging> logger) override;

    const std::shared_ptr<VoiceTypingWebSocketClient>& client() const { return m_client; }

private:
    std::shared_ptr<VoiceTypingWebSocketClient> m_client;
};

// The cloud session's own connection: a client of `urlText` (the build's voice-typing URL) that
// pings every 30 seconds and introduces itself with these settings.
std::shared_ptr<VoiceTypingClientChannel> makeVoiceTypingClientChannel(QString urlText, QString clientVersion,
                                                                       QStringList preferredLanguageCodes,
                                                                       bool privacyMode, bool useBackendVAD);

} // namespace vorela
