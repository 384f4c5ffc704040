#pragma once

// Follows the HTTP requests of one connection as their bytes arrive, so a stand-in can stop a
// request whose head or body grows past its bounds before the server has kept it all.

#include <QByteArray>
#include <QByteArrayView>

namespace Platform::ServiceFakes {

class RequestBounds
{
public:
    struct Limits
    {
        qsizetype headBytes = 16 * 1024;
        qsizetype bodyBytes = 1024 * 1024;
    };
    enum class Verdict { fine, headTooLarge, bodyTooLarge, malformed };

    explicit RequestBounds(Limits limits);

    // The next bytes of the connection; once it is not fine, every later call says the same.
    Verdict take(QByteArrayView bytes);
    // Requests whose head and body have arrived whole.
    int completeRequests() const { return m_complete; }
    // True while a request has begun but not yet arrived whole.
    bool isWithinRequest() const { return m_state != State::head || !m_head.isEmpty(); }

private:
    enum class State { head, body, rest };
    Verdict endHead();

    Limits m_limits;
    State m_state = State::head;
    QByteArray m_head;
    qint64 m_bodyLeft = 0;
    // What a body of unknown length (chunked) has brought so far.
    qint64 m_restBytes = 0;
    int m_complete = 0;
    Verdict m_verdict = Verdict::fine;
};

} // namespace Platform::ServiceFakes
