// The trust area's log channel: debug lines to the system log under subsystem
// "com.vorela.accessibilitykit", category "trust". Only the trust area logs.
#pragma once

#include "Foundation/clock.h"

#include <QString>

#include <memory>

namespace SystemLog {
class SystemLogSink;
}

namespace AccessibilityKit {

class TrustLog
{
public:
    // The process-wide channel over the system log, made on first use.
    static const TrustLog& channel();

    explicit TrustLog(std::shared_ptr<SystemLog::SystemLogSink> sink);

    void operator()(const QString& message) const;

private:
    std::shared_ptr<SystemLog::SystemLogSink> m_sink;
};

inline QString trustText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace AccessibilityKit
