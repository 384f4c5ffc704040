#pragma once

// A data source name: where envelopes go and the public key that authenticates them.

#include <QString>
#include <QUrl>

#include <optional>

namespace Platform {

class SentryDsn
{
public:
    // "<scheme>://<public key>@<host>[:<port>]/[<path>/]<project id>"; none when the text
    // lacks a scheme, a host, a public key or a project id.
    static std::optional<SentryDsn> parse(const QString& text);

    const QString& scheme() const { return m_scheme; }
    const QString& publicKey() const { return m_publicKey; }
    const QString& host() const { return m_host; }
    int port() const { return m_port; }
    const QString& projectId() const { return m_projectId; }
    const QString& text() const { return m_text; }

    // <scheme>://<host>[:<port>]/[<path>/]api/<project id>/envelope/
    QUrl envelopeUrl() const;
    // The X-Sentry-Auth header value: protocol version, client name and public key.
    QByteArray authHeader(const QString& clientName) const;

private:
    QString m_text;
    QString m_scheme;
    QString m_publicKey;
    QString m_host;
    int m_port = -1;
    QString m_pathPrefix;
    QString m_projectId;
};

} // namespace Platform
