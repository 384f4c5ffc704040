#include "OnlineServices/ProductAnalytics/segment_queue_p.h"

#include "Foundation/log.h"

#include <QFile>

#include <algorithm>

namespace Platform::detail {

SegmentQueue::SegmentQueue(std::size_t maxMessages, QString filePath, const fdn::Logger& logger)
    : m_maxMessages(maxMessages)
    , m_filePath(std::move(filePath))
    , m_logger(logger)
{
}

void SegmentQueue::load()
{
    if (m_filePath.isEmpty())
        return;
    QFile file(m_filePath);
    if (!file.open(QIODevice::ReadOnly))
        return;
    std::deque<QueuedMessage> loaded = readQueueFile(file.readAll());
    for (auto it = loaded.rbegin(); it != loaded.rend(); ++it)
        m_messages.push_front(std::move(*it));
    trim();
    m_count.store(m_messages.size(), std::memory_order_relaxed);
}

void SegmentQueue::append(QueuedMessage message)
{
    m_messages.push_back(std::move(message));
    trim();
    m_changed = true;
    m_count.store(m_messages.size(), std::memory_order_relaxed);
}

void SegmentQueue::removeSent(const QSet<QString>& sent)
{
    while (!m_messages.empty() && sent.contains(m_messages.front().messageId))
        m_messages.pop_front();
    m_changed = true;
    m_count.store(m_messages.size(), std::memory_order_relaxed);
}

void SegmentQueue::persistIfChanged()
{
    if (m_changed)
        persist();
}

void SegmentQueue::persist()
{
    m_changed = false;
    if (m_filePath.isEmpty())
        return;
    if (!writeFile(m_filePath, queueFileBytes(m_messages)))
        m_logger.warning(QStringLiteral("Product analytics queue could not be written"));
}

void SegmentQueue::trim()
{
    const std::size_t cap = std::max<std::size_t>(m_maxMessages, 1);
    if (m_messages.size() <= cap)
        return;
    const std::size_t dropped = m_messages.size() - cap;
    m_messages.erase(m_messages.begin(), m_messages.begin() + static_cast<std::ptrdiff_t>(dropped));
    m_logger.warning(QStringLiteral("Product analytics queue full: dropped the %1 oldest messages").arg(dropped));
}

} // namespace Platform::detail
