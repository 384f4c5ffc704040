#pragma once
// Tests: an OutputDucker that records what it was asked, in order, and answers as told.

#include "Platform/AudioDucking/output_ducker.h"

#include <QString>

#include <mutex>
#include <vector>

namespace Platform {

class FakeOutputDucker final : public OutputDucker
{
public:
    // What duck() answers: false plays a sound server that cannot be reached.
    void setReachable(bool reachable)
    {
        std::lock_guard lock(m_mutex);
        m_reachable = reachable;
    }
    // "duck 0.5" / "mute", "restore", "leftovers".
    std::vector<QString> calls() const
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }

    bool duck(float level, bool mute) override
    {
        std::lock_guard lock(m_mutex);
        m_calls.push_back(mute ? QStringLiteral("mute") : QStringLiteral("duck %1").arg(double(level)));
        return m_reachable;
    }
    void restore() override
    {
        std::lock_guard lock(m_mutex);
        m_calls.push_back(QStringLiteral("restore"));
    }
    void restoreLeftovers() override
    {
        std::lock_guard lock(m_mutex);
        m_calls.push_back(QStringLiteral("leftovers"));
    }

private:
    mutable std::mutex m_mutex;
    bool m_reachable = true;
    std::vector<QString> m_calls;
};

} // namespace Platform
