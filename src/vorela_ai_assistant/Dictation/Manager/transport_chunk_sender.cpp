#include "Dictation/Manager/transport_chunk_sender_p.h"

#include "Dictation/Manager/manager_log_p.h"

#include "Foundation/attempt.h"
#include "Foundation/executor.h"

namespace vorela {

using namespace manager_detail;

TransportChunkSender::TransportChunkSender(std::shared_ptr<STTSessionServicing> service) : m_service(std::move(service))
{
}

void TransportChunkSender::route(DictationChunkInfo chunk, bool stopping)
{
    if (!stopping) {
        send(std::move(chunk));
        return;
    }
    if (m_held) {
        DictationChunkInfo earlier = std::move(*m_held);
        m_held.reset();
        if (m_logger)
            m_logger->log(
                SessionLogCategory::stt,
                QStringLiteral(
                    "Another trailing transport chunk arrived - flushing earlier one via normal transport send"),
                {{QStringLiteral("flushedIndex"), QString::number(earlier.index)},
                 {QStringLiteral("newPendingIndex"), QString::number(chunk.index)}});
        send(std::move(earlier));
    }
    if (m_logger)
        m_logger->log(SessionLogCategory::stt, QStringLiteral("Stashed trailing transport chunk as pending final"),
                      {{QStringLiteral("index"), QString::number(chunk.index)},
                       {QStringLiteral("audioBytes"), QString::number(chunk.pcmData.size())}});
    m_held = std::move(chunk);
}

void TransportChunkSender::send(DictationChunkInfo chunk)
{
    auto body = [previous = m_lastSend, service = m_service, logger = m_logger,
                 chunk = std::move(chunk)](std::stop_token token) -> QCoro::Task<void> {
        co_await previous.finished();
        if (token.stop_requested() || !service)
            co_return;
        auto processTransportChunkCall = [&] { return service->processTransportChunk(chunk); };
        std::exception_ptr failure = co_await fdn::attempt(processTransportChunkCall);
        if (failure && logger)
            logger->log(SessionLogCategory::stt, QStringLiteral("processTransportChunk failed"),
                        {{QStringLiteral("index"), QString::number(chunk.index)},
                         {QStringLiteral("error"), describe(failure)}});
    };
    const fdn::AnyTask task = fdn::spawn(fdn::mainExecutor(), std::move(body));
    m_lastSend = task;
    m_sends.push_back(task);
}

void TransportChunkSender::cancelSends()
{
    for (const fdn::AnyTask& task : m_sends)
        task.cancel();
    m_sends.clear();
    m_lastSend = {};
}

} // namespace vorela
