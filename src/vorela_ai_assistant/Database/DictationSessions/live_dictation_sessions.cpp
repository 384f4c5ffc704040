#include "Database/DictationSessions/live_dictation_sessions.h"

namespace vorela {

LiveDictationSessions::Claim::Claim(std::shared_ptr<LiveDictationSessions> sessions, QUuid id)
    : m_sessions(std::move(sessions))
    , m_id(id)
{
}

LiveDictationSessions::Claim::~Claim()
{
    m_sessions->release(m_id);
}

const std::shared_ptr<LiveDictationSessions>& LiveDictationSessions::process()
{
    static const auto* const sessions = new std::shared_ptr<LiveDictationSessions>(
        std::make_shared<LiveDictationSessions>());
    return *sessions;
}

std::shared_ptr<const LiveDictationSessions::Claim> LiveDictationSessions::claim(
    const std::shared_ptr<LiveDictationSessions>& sessions, QUuid id)
{
    {
        const std::lock_guard lock(sessions->m_mutex);
        ++sessions->m_claims[id];
    }
    return std::shared_ptr<const Claim>(new Claim(sessions, id));
}

bool LiveDictationSessions::isLive(const QUuid& id) const
{
    const std::lock_guard lock(m_mutex);
    return m_claims.contains(id);
}

void LiveDictationSessions::release(const QUuid& id)
{
    const std::lock_guard lock(m_mutex);
    if (const auto found = m_claims.find(id); found != m_claims.end() && --found.value() <= 0)
        m_claims.erase(found);
}

} // namespace vorela
