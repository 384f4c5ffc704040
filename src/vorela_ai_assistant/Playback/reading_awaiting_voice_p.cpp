#include "Playback/reading_awaiting_voice_p.h"

#include "Foundation/executor.h"

namespace vorela::playback {

namespace {

// Runs `fire` once `limit` has passed, unless cancelled first.
QCoro::Task<void> fireAfter(fdn::Clock* clock, fdn::Duration limit, std::function<void()> fire, std::stop_token token)
{
    try {
        co_await clock->sleep(limit, token);
    } catch (const fdn::CancellationError&) {
        co_return;
    }
    if (!token.stop_requested())
        fire();
}

} // namespace

void ReadingAwaitingVoice::hold(Request request, std::function<void(Request)> expired)
{
    m_deadline.cancel();
    m_request = std::move(request);
    // A cancelled wait touches nothing: this object cancels it whenever it lets the request go.
    std::function<void()> fire = [this, expired = std::move(expired)] {
        if (std::optional<Request> held = take())
            expired(std::move(*held));
    };
    fdn::Clock* clock = &m_clock;
    const fdn::Duration limit = m_limit;
    auto body = [clock, limit, fire](std::stop_token token) { return fireAfter(clock, limit, fire, std::move(token)); };
    m_deadline = fdn::spawn(fdn::mainExecutor(), std::move(body));
}

std::optional<ReadingAwaitingVoice::Request> ReadingAwaitingVoice::take()
{
    m_deadline.cancel();
    m_deadline = {};
    return std::exchange(m_request, std::nullopt);
}

} // namespace vorela::playback
