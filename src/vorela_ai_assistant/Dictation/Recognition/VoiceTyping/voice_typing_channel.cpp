#include "Dictation/Recognition/VoiceTyping/voice_typing_channel.h"

namespace vorela {

VoiceTypingClientChannel::VoiceTypingClientChannel(std::shared_ptr<VoiceTypingWebSocketClient> client)
    : m_client(std::move(client))
{
}

QCoro::Task<void> VoiceTypingClientChannel::connect(QString token, std::stop_token stop)
{
    const std::shared_ptr<VoiceTypingWebSocketClient> client = m_client;
    const std::stop_callback abort(stop, [client] { client->abortConnect(); });
    co_await client->connect(std::move(token));
}

void VoiceTypingClientChannel::disconnect()
{
    m_client->disconnect();
}

QCoro::Task<void> VoiceTypingClientChannel::sendText(QByteArray json)
{
    return m_client->sendText(std::move(json));
}

QCoro::Task<void> VoiceTypingClientChannel::sendAudio(AudioEncodedPayload audio, bool isFinal, double startTime,
                                                      double endTime)
{
    return m_client->sendAudio(std::move(audio), isFinal, startTime, endTime);
}

QCoro::Task<VoiceTypingServerMessage> VoiceTypingClientChannel::receiveMessage(std::stop_token stop)
{
    return m_client->receiveMessage(std::move(stop));
}

bool VoiceTypingClientChannel::isConnected() const
{
    return m_client->isConnected();
}

std::optional<QString> VoiceTypingClientChannel::sessionUUID() const
{
    return m_client->sessionUUID();
}

STTWebSocketStats VoiceTypingClientChannel::stats() const
{
    return {.totalBytesSent = m_client->totalBytesSent(),
            .audioChunksSent = m_client->audioChunksSent(),
            .sendFailures = m_client->sendFailureCount(),
            .opusFallbacks = m_client->opusFallbackCount(),
            .finalChunkSent = m_client->finalAudioChunkSent(),
            .cloudSessionId = m_client->sessionUUID()};
}

void VoiceTypingClientChannel::setSessionLogger(std::shared_ptr<DictationSessionLogging> logger)
{
    m_client->setSessionLogger(std::move(logger));
}

std::shared_ptr<VoiceTypingClientChannel> makeVoiceTypingClientChannel(QString urlText, QString clientVersion,
                                                                       QStringList preferredLanguageCodes,
                                                                       bool privacyMode, bool useBackendVAD)
{
    VoiceTypingWebSocketClient::Settings settings;
    settings.urlText = std::move(urlText);
    settings.information = {.clientVersion = std::move(clientVersion),
                            .privacyMode = privacyMode,
                            .preferredLanguageCodes = std::move(preferredLanguageCodes),
                            .useBackendVAD = useBackendVAD};
    return std::make_shared<VoiceTypingClientChannel>(VoiceTypingWebSocketClient::create(std::move(settings)));
}

} // namespace vorela
