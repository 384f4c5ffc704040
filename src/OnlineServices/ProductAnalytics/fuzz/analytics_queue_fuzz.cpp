// The files the analytics client keeps between runs (the first byte picks which): the queue,
// whose messages taken each have a message id and are that message's object, and, written again,
// read back as the same messages in the same order; and the identity, which written again reads
// back as the same identity.
#include "OnlineServices/ProductAnalytics/segment_analytics_p.h"

#include "Foundation/fuzz/fuzz_support.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cstdint>

namespace {

using namespace Platform::detail;

bool sameMessages(const std::deque<QueuedMessage>& a, const std::deque<QueuedMessage>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].messageId != b[i].messageId || a[i].json != b[i].json)
            return false;
    return true;
}

void checkQueue(const QByteArray& file)
{
    const std::deque<QueuedMessage> queue = readQueueFile(file);
    const QJsonDocument document = QJsonDocument::fromJson(file);
    if (qsizetype(queue.size()) > document.array().size())
        fdn::fuzz::failWithBytes("more messages than the file holds", file);
    bool wellFormed = true;
    for (const QueuedMessage& message : queue) {
        const QJsonDocument json = QJsonDocument::fromJson(message.json);
        if (message.messageId.isEmpty() || !json.isObject()
            || json.object().value(QStringLiteral("messageId")).toString() != message.messageId)
            fdn::fuzz::failWithBytes("a message without its id", message.json);
        wellFormed = wellFormed && fdn::fuzz::wellFormed(json.object()) && message.messageId.isValidUtf16();
    }
    if (!wellFormed)
        return;
    const QByteArray written = queueFileBytes(queue);
    if (!sameMessages(readQueueFile(written), queue))
        fdn::fuzz::failWithBytes("the written queue reads back as other messages", written);
}

bool sameIdentity(const Identity& a, const Identity& b)
{
    return a.anonymousId == b.anonymousId && a.userId == b.userId && a.traits == b.traits && a.version == b.version
        && a.build == b.build;
}

void checkIdentity(const QByteArray& file)
{
    const QJsonDocument document = QJsonDocument::fromJson(file);
    if (!document.isObject())
        return;
    const Identity identity = Identity::fromJson(document.object());
    const QJsonObject written = identity.toJson();
    if (!fdn::fuzz::wellFormed(written))
        return;
    const QByteArray bytes = QJsonDocument(written).toJson(QJsonDocument::Compact);
    const QJsonDocument reread = QJsonDocument::fromJson(bytes);
    if (!reread.isObject() || !sameIdentity(Identity::fromJson(reread.object()), identity))
        fdn::fuzz::failWithBytes("the written identity reads back as another", bytes);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray file(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    if (data[0] & 1)
        checkIdentity(file);
    else
        checkQueue(file);
    return 0;
}
