#pragma once

// A ShortcutLogging that keeps every line it is given, for tests.

#include "ShortcutsKit/shortcut_diagnostics.h"

#include <mutex>
#include <vector>

namespace ShortcutsKit::testing {

class RecordingShortcutLogger final : public ShortcutLogging
{
public:
    void log(ShortcutLogCategory category, const QString& message, const ShortcutLogMetadata& metadata) override
    {
        std::lock_guard lock(m_lock);
        m_lines.push_back({category, message, metadata});
    }

    std::vector<ShortcutLogLine> lines() const
    {
        std::lock_guard lock(m_lock);
        return m_lines;
    }

private:
    mutable std::mutex m_lock;
    std::vector<ShortcutLogLine> m_lines;
};

} // namespace ShortcutsKit::testing
