#include "AccessibilityKit/accessibility_trust_log.h"

#include "Platform/SystemLog/system_log.h"

namespace AccessibilityKit {
namespace {

using namespace std::chrono_literals;

// After a system sleep a wait ends at most this late.
constexpr fdn::Duration continuousStep = 1s;

} // namespace

const TrustLog& TrustLog::channel()
{
    static const TrustLog log(SystemLog::defaultSink());
    return log;
}

TrustLog::TrustLog(std::shared_ptr<SystemLog::SystemLogSink> sink) : m_sink(std::move(sink)) {}

void TrustLog::operator()(const QString& message) const
{
    if (!m_sink || !m_sink->isEnabled(SystemLog::LogType::debug))
        return;
    m_sink->write(
        {QStringLiteral("com.vorela.accessibilitykit"), QStringLiteral("trust"), SystemLog::LogType::debug, message});
}

QCoro::Task<void> sleepContinuous(fdn::Clock& clock, fdn::Duration d, std::stop_token token)
{
    const fdn::ContinuousInstant end = clock.continuousNow() + d;
    for (;;) {
        const fdn::Duration left = end - clock.continuousNow();
        if (left <= fdn::Duration::zero())
            co_return;
        co_await clock.sleep(std::min(left, continuousStep), token);
    }
}

} // namespace AccessibilityKit
