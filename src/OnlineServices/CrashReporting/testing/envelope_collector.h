#pragma once

// A loopback stand-in for the crash-reporting service: accepts envelopes on 127.0.0.1 at a
// free port, checks the auth header, and keeps every parsed envelope.

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class QHttpServer;

namespace Platform {

struct EnvelopeItem
{
    QJsonObject header;
    QJsonObject payload;
};

struct Envelope
{
    QString projectId;
    QByteArray authHeader;
    QJsonObject header;
    std::vector<EnvelopeItem> items;
};

// Header line, then per item a header line and a payload of the header's "length" bytes (or
// up to the next line feed when there is no length). None for malformed input.
std::optional<Envelope> parseEnvelope(const QByteArray& data);

class EnvelopeCollector
{
public:
    EnvelopeCollector();
    ~EnvelopeCollector();

    // "http://<publicKey>@127.0.0.1:<port>/<projectId>"
    QString dsn(const QString& publicKey = QStringLiteral("publickey"),
                const QString& projectId = QStringLiteral("42")) const;
    std::vector<Envelope> envelopes() const;
    // Answer every request with this status (and Retry-After when given).
    void setResponse(int status, QByteArray retryAfter = {});

    // Processes events until `count` envelopes arrived or the time-out passed.
    bool waitForEnvelopes(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5));

private:
    std::unique_ptr<QHttpServer> m_server;
    quint16 m_port = 0;
    mutable std::mutex m_mutex;
    std::vector<Envelope> m_envelopes;
    int m_status = 200;
    QByteArray m_retryAfter;
};

} // namespace Platform
