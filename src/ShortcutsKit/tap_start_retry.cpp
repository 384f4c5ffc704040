#include "ShortcutsKit/tap_start_retry.h"

#include "Foundation/executor.h"

#include <chrono>
#include <utility>

namespace ShortcutsKit {

namespace {

constexpr auto retryInterval = std::chrono::seconds(2);

QCoro::Task<void> startLater(fdn::Clock* clock, std::function<void()> start, std::stop_token token)
{
    co_await clock->sleep(retryInterval, token);
    if (!token.stop_requested())
        start();
}

} // namespace

TapStartRetry::TapStartRetry(fdn::Clock& clock, Log log) : m_clock(clock), m_log(std::move(log)) {}

TapStartRetry::~TapStartRetry()
{
    m_task.cancel();
}

void TapStartRetry::afterFailedStart(std::function<void()> start)
{
    if (m_failedStarts++ == 0)
        m_log(QStringLiteral("Shortcuts not armed: the keyboard tap did not start; trying again every %1 s")
                  .arg(retryInterval.count()),
              fdn::LogLevel::warning);
    auto* clock = &m_clock;
    auto body = [clock, start](std::stop_token token) { return startLater(clock, start, token); };
    m_task.cancel();
    m_task = fdn::spawn(fdn::mainExecutor(), std::move(body));
    m_retrying.set(true);
}

void TapStartRetry::afterStart()
{
    if (std::exchange(m_failedStarts, 0) > 0)
        m_log(QStringLiteral("Shortcuts armed: the keyboard tap started on a later try"), fdn::LogLevel::info);
    m_retrying.set(false);
}

void TapStartRetry::cancel()
{
    m_task.cancel();
    m_failedStarts = 0;
    m_retrying.set(false);
}

} // namespace ShortcutsKit
