#include "Dictation/Recognition/VoiceTyping/testing/scripted_voice_typing_channel.h"

#include "Foundation/errors.h"

namespace vorela::testing {

namespace {

STTError cancelled()
{
    return STTError::connectionFailed(SessionErrorValue(std::make_exception_ptr(fdn::CancellationError())));
}

} // namespace

ScriptedVoiceTypingChannel::ScriptedVoiceTypingChannel()
{
    auto [stream, continuation] = fdn::makeStream<Incoming>();
    m_incoming = std::move(stream);
    m_incomingContinuation = std::move(continuation);
}

void ScriptedVoiceTypingChannel::planConnects(std::vector<ConnectPlan> plans)
{
    m_plans.assign(plans.begin(), plans.end());
}

void ScriptedVoiceTypingChannel::deliver(VoiceTypingServerMessage message)
{
    m_incomingContinuation.yield(Incoming(std::in_place_index<0>, std::move(message)));
}

void ScriptedVoiceTypingChannel::failReceiving(STTError error)
{
    m_incomingContinuation.yield(Incoming(std::in_place_index<1>, std::move(error)));
}

QCoro::Task<void> ScriptedVoiceTypingChannel::connect(QString token, std::stop_token stop)
{
    m_connectTokens.append(token);
    ConnectPlan plan;
    if (!m_plans.empty()) {
        plan = m_plans.front();
        m_plans.pop_front();
    }
    if (plan.kind == ConnectPlan::Kind::fail)
        throw plan.error.value_or(STTError::connectionFailed(SessionErrorValue(QStringLiteral("refused"))));
    if (plan.kind == ConnectPlan::Kind::stall) {
        const fdn::OneShot<bool> never;
        co_await never.wait(stop);
        throw cancelled();
    }
    m_connected = true;
}

void ScriptedVoiceTypingChannel::disconnect()
{
    ++m_disconnects;
    m_connected = false;
}

QCoro::Task<void> ScriptedVoiceTypingChannel::sendText(QByteArray json)
{
    if (m_textFailure)
        throw *m_textFailure;
    if (!m_connected)
        throw STTError::connectionFailed(SessionErrorValue(QStringLiteral("not connected")));
    m_texts.push_back(std::move(json));
    co_return;
}

QCoro::Task<void> ScriptedVoiceTypingChannel::sendAudio(AudioEncodedPayload audio, bool isFinal, double startTime,
                                                        double endTime)
{
    if (m_audioFailure)
        throw *m_audioFailure;
    if (!m_connected)
        throw STTError::connectionFailed(SessionErrorValue(QStringLiteral("not connected")));
    m_audio.push_back({.audio = std::move(audio), .isFinal = isFinal, .startTime = startTime, .endTime = endTime});
    co_return;
}

QCoro::Task<VoiceTypingServerMessage> ScriptedVoiceTypingChannel::receiveMessage(std::stop_token stop)
{
    std::optional<Incoming> next = co_await m_incoming.next(stop);
    if (!next)
        throw cancelled();
    if (auto* error = std::get_if<STTError>(&*next))
        throw *error;
    VoiceTypingServerMessage message = std::get<VoiceTypingServerMessage>(*next);
    co_return message;
}

STTWebSocketStats ScriptedVoiceTypingChannel::stats() const
{
    std::int64_t bytes = 0;
    for (const SentAudio& sent : m_audio)
        bytes += sent.audio.data.size();
    return {.totalBytesSent = bytes,
            .audioChunksSent = static_cast<std::int64_t>(m_audio.size()),
            .sendFailures = 0,
            .opusFallbacks = 0,
            .finalChunkSent = !m_audio.empty() && m_audio.back().isFinal,
            .cloudSessionId = m_sessionUUID};
}

} // namespace vorela::testing
