#pragma once

// Keeps every log line of a test program as one text (source, message and metadata), for tests
// that check what reached the logs. Install it with fdn::LoggingSystem::bootstrap.

#include "Foundation/log.h"

#include <QStringList>

#include <memory>
#include <mutex>
#include <vector>

namespace fdn::testing {

struct CapturedLogLines
{
    QStringList lines() const
    {
        std::lock_guard lock(mutex);
        return texts;
    }
    // The lines logged at `minimum` or above.
    QStringList linesFrom(fdn::LogLevel minimum) const
    {
        std::lock_guard lock(mutex);
        // Tests empty `texts` alone: its lines are the newest levels.
        QStringList kept;
        const qsizetype offset = qsizetype(levels.size()) - texts.size();
        for (qsizetype i = 0; i < texts.size(); ++i)
            if (offset + i >= 0 && levels[size_t(offset + i)] >= minimum)
                kept << texts[i];
        return kept;
    }

    mutable std::mutex mutex;
    QStringList texts;
    // Each line's level, in step with `texts`.
    std::vector<fdn::LogLevel> levels;
};

class CapturingLogHandler final : public fdn::LogHandler
{
public:
    explicit CapturingLogHandler(std::shared_ptr<CapturedLogLines> captured)
        : fdn::LogHandler(fdn::LogLevel::trace)
        , m_captured(std::move(captured))
    {
    }

    void log(fdn::LogLevel level, const QString& message, const fdn::LogMetadata& metadata, const QString& source,
             const char*, const char*, int) override
    {
        QString line = source + QLatin1Char(' ') + message;
        for (const auto& [key, value] : mergedMetadata(metadata))
            line += QLatin1Char(' ') + key + QLatin1Char('=') + value.description();
        std::lock_guard lock(m_captured->mutex);
        m_captured->texts.append(line);
        m_captured->levels.push_back(level);
    }

private:
    std::shared_ptr<CapturedLogLines> m_captured;
};

// Every log line of the test program from the first call on, the capturing handler installed once.
inline std::shared_ptr<CapturedLogLines> processLogLines()
{
    static const auto captured = [] {
        auto lines = std::make_shared<CapturedLogLines>();
        fdn::LoggingSystem::bootstrap([lines](const QString&) { return std::make_unique<CapturingLogHandler>(lines); });
        return lines;
    }();
    return captured;
}

} // namespace fdn::testing
