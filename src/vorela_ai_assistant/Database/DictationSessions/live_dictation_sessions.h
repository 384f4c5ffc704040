#pragma once
// The dictation sessions this process is running, by id: a session claims its id before its row
// is first written and lets go once nothing of it writes the row any more. A row in the store
// that no claim holds belongs to no live session, and so to a process that is gone or to a
// session that ended without closing it. Thread-safe.

#include <QHash>
#include <QUuid>

#include <memory>
#include <mutex>

namespace vorela {

class LiveDictationSessions
{
public:
    // Held while the session runs; the claim ends with it.
    class Claim
    {
    public:
        ~Claim();
        Claim(const Claim&) = delete;
        Claim& operator=(const Claim&) = delete;

    private:
        friend class LiveDictationSessions;
        Claim(std::shared_ptr<LiveDictationSessions> sessions, QUuid id);
        std::shared_ptr<LiveDictationSessions> m_sessions;
        QUuid m_id;
    };

    // The process's sessions; never destroyed.
    static const std::shared_ptr<LiveDictationSessions>& process();

    // A claim of the same id twice counts twice.
    static std::shared_ptr<const Claim> claim(const std::shared_ptr<LiveDictationSessions>& sessions, QUuid id);
    bool isLive(const QUuid& id) const;

private:
    void release(const QUuid& id);

    mutable std::mutex m_mutex;
    // How many claims each id has.
    QHash<QUuid, int> m_claims;
};

} // namespace vorela
