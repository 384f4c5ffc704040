// Keeps entries in memory for tests.
#pragma once

#include "Platform/SystemLog/system_log.h"

#include <mutex>
#include <set>
#include <vector>

namespace SystemLog {

class FakeSystemLog : public SystemLogSink
{
public:
    bool isEnabled(LogType type) const override
    {
        std::lock_guard lock(m_mutex);
        return !m_disabled.contains(type);
    }
    void write(const Entry& entry) override
    {
        std::lock_guard lock(m_mutex);
        m_entries.push_back(entry);
    }

    void setEnabled(LogType type, bool enabled)
    {
        std::lock_guard lock(m_mutex);
        if (enabled)
            m_disabled.erase(type);
        else
            m_disabled.insert(type);
    }
    std::vector<Entry> entries() const
    {
        std::lock_guard lock(m_mutex);
        return m_entries;
    }
    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_entries.clear();
    }

private:
    mutable std::mutex m_mutex;
    std::vector<Entry> m_entries;
    std::set<LogType> m_disabled;
};

} // namespace SystemLog
