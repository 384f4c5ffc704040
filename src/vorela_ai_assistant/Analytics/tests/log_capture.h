#pragma once

// A log handler that keeps each record's level and message, for tests of log lines.

#include "Foundation/log.h"

#include <mutex>
#include <utility>
#include <vector>

namespace vorela::testing {

class LogCapture final : public fdn::LogHandler
{
public:
    explicit LogCapture(fdn::LogLevel level = fdn::LogLevel::trace) : fdn::LogHandler(level) {}

    void log(fdn::LogLevel level, const QString& message, const fdn::LogMetadata&, const QString&, const char*,
             const char*, int) override
    {
        std::lock_guard lock(m_mutex);
        m_lines.emplace_back(level, message);
    }

    std::vector<std::pair<fdn::LogLevel, QString>> lines() const
    {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }
    int count(const QString& message) const
    {
        std::lock_guard lock(m_mutex);
        int n = 0;
        for (const auto& [level, text] : m_lines)
            n += text == message ? 1 : 0;
        return n;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::pair<fdn::LogLevel, QString>> m_lines;
};

} // namespace vorela::testing
