#include "OnlineServiceStandIns/request_bounds.h"

#include <QList>

#include <algorithm>
#include <optional>

namespace Platform::ServiceFakes {

namespace {

std::optional<qint64> decimal(const QByteArray& text)
{
    if (text.isEmpty() || text.size() > 18)
        return std::nullopt;
    qint64 value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

} // namespace

RequestBounds::RequestBounds(Limits limits) : m_limits(limits) {}

RequestBounds::Verdict RequestBounds::take(QByteArrayView bytes)
{
    while (m_verdict == Verdict::fine && !bytes.isEmpty()) {
        switch (m_state) {
        case State::head: {
            // Blank lines before a request line are allowed and passed over.
            if (m_head.isEmpty()) {
                qsizetype skip = 0;
                while (skip < bytes.size() && (bytes[skip] == '\r' || bytes[skip] == '\n'))
                    ++skip;
                bytes = bytes.sliced(skip);
                if (bytes.isEmpty())
                    break;
            }
            const qsizetype before = m_head.size();
            m_head.append(bytes.first(std::min<qsizetype>(bytes.size(), m_limits.headBytes + 4 - before)));
            const qsizetype end = m_head.indexOf("\r\n\r\n", std::max<qsizetype>(0, before - 3));
            if (end < 0) {
                if (m_head.size() > m_limits.headBytes)
                    m_verdict = Verdict::headTooLarge;
                return m_verdict;
            }
            bytes = bytes.sliced(end + 4 - before);
            m_head.truncate(end);
            if (m_head.size() > m_limits.headBytes)
                m_verdict = Verdict::headTooLarge;
            else
                m_verdict = endHead();
            break;
        }
        case State::body: {
            const qint64 taken = std::min<qint64>(m_bodyLeft, bytes.size());
            m_bodyLeft -= taken;
            bytes = bytes.sliced(taken);
            if (m_bodyLeft == 0) {
                m_state = State::head;
                ++m_complete;
            }
            break;
        }
        case State::rest:
            m_restBytes += bytes.size();
            bytes = {};
            if (m_restBytes > m_limits.bodyBytes)
                m_verdict = Verdict::bodyTooLarge;
            break;
        }
    }
    return m_verdict;
}

RequestBounds::Verdict RequestBounds::endHead()
{
    std::optional<qint64> length;
    bool chunked = false;
    const QList<QByteArray> lines = m_head.split('\n');
    m_head.clear();
    if (lines.first().trimmed().split(' ').size() != 3)
        return Verdict::malformed;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            return Verdict::malformed;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "content-length") {
            const std::optional<qint64> given = decimal(value);
            if (!given || (length && *length != *given))
                return Verdict::malformed;
            length = given;
        } else if (name == "transfer-encoding" && value.toLower().contains("chunked")) {
            chunked = true;
        }
    }
    if (chunked) {
        // Its end is not followed here: the whole rest of the connection counts as its body.
        m_state = State::rest;
        return Verdict::fine;
    }
    if (length && *length > m_limits.bodyBytes)
        return Verdict::bodyTooLarge;
    if (length && *length > 0) {
        m_state = State::body;
        m_bodyLeft = *length;
    } else {
        ++m_complete;
    }
    return Verdict::fine;
}

} // namespace Platform::ServiceFakes
