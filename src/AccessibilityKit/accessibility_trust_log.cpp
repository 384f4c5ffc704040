#include "AccessibilityKit/accessibility_trust_log.h"

#include "Platform/SystemLog/system_log.h"

namespace AccessibilityKit {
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

} // namespace AccessibilityKit
