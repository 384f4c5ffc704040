#pragma once

// The messages waiting for upload, oldest first: bounded (the oldest goes first) and written down
// as the queue file between runs. The uploader owns one and uses it on its executor only; the
// count alone may be read on any thread.

#include "OnlineServices/ProductAnalytics/segment_analytics_p.h"

#include <QSet>
#include <QString>

#include <atomic>
#include <cstddef>
#include <deque>

namespace fdn {
class Logger;
}

namespace Platform::detail {

class SegmentQueue
{
public:
    // An empty `filePath` keeps the queue in memory only.
    SegmentQueue(std::size_t maxMessages, QString filePath, const fdn::Logger& logger);

    // The messages the file holds go before those queued so far: they are older.
    void load();
    void append(QueuedMessage message);
    // The sent messages are still the oldest ones, less any the size cap dropped meanwhile.
    void removeSent(const QSet<QString>& sent);

    void persistIfChanged();
    void persist();

    const std::deque<QueuedMessage>& messages() const { return m_messages; }
    bool empty() const { return m_messages.empty(); }
    std::size_t size() const { return m_messages.size(); }
    // Any thread.
    std::size_t count() const { return m_count.load(std::memory_order_relaxed); }

private:
    void trim();

    const std::size_t m_maxMessages;
    const QString m_filePath;
    const fdn::Logger& m_logger;
    std::deque<QueuedMessage> m_messages;
    bool m_changed = false;
    std::atomic<std::size_t> m_count{0};
};

} // namespace Platform::detail
