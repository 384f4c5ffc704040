#pragma once

// Lookups that wait until the test answers them.

#include "Platform/NameResolution/name_resolver.h"

#include <QStringList>

#include <mutex>
#include <vector>

namespace Platform {

class FakeNameResolver final : public NameResolver
{
public:
    void resolve(const QString& host, std::function<void(bool answered)> done) override
    {
        std::lock_guard lock(m_mutex);
        m_hosts << host;
        m_pending.push_back(std::move(done));
    }

    QStringList requestedHosts() const
    {
        std::lock_guard lock(m_mutex);
        return m_hosts;
    }
    // Answers the oldest open lookup.
    void answerNext(bool answered)
    {
        std::function<void(bool)> done;
        {
            std::lock_guard lock(m_mutex);
            done = std::move(m_pending.front());
            m_pending.erase(m_pending.begin());
        }
        done(answered);
    }

private:
    mutable std::mutex m_mutex;
    QStringList m_hosts;
    std::vector<std::function<void(bool)>> m_pending;
};

} // namespace Platform
