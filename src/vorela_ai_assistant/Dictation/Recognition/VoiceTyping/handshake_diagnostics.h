#pragma once
// Explains a refused WebSocket upgrade in the session log with two plain HTTP requests to the
// same service: the upgrade repeated as an ordinary GET (status, chosen headers, start of the
// body) and the edge trace page of the host. They only write records and never fail.

#include "DictationSession/dictation_session_logger.h"

#include <QCoro/QCoroTask>
#include <QMap>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace vorela {

// Bodies are read up to this much; the rest is not waited for.
constexpr qint64 handshakeProbeBodyLimit = 64 * 1024;

// The http(s) form of a ws(s) URL with host, port, path and query kept; nothing for another scheme.
std::optional<QUrl> upgradeProbeURL(const QUrl& url);
// "/cdn-cgi/trace" on the same host and port, without query.
std::optional<QUrl> edgeTraceURL(const QString& urlText);
// "Vorela/<version> (build <build>; Macintosh; macOS <major.minor.patch>)", made once.
const QString& handshakeProbeUserAgent();
// The key=value lines of a trace body; a later key replaces an earlier one.
QMap<QString, QString> parseEdgeTrace(const QString& text);

QCoro::Task<void> probeWebSocketUpgrade(QUrl url, QNetworkAccessManager& network, QString userAgent,
                                        std::shared_ptr<DictationSessionLogging> sessionLogger);
QCoro::Task<void> probeEdgeTrace(std::optional<QUrl> url, QNetworkAccessManager& network, QString userAgent,
                                 std::shared_ptr<DictationSessionLogging> sessionLogger);

} // namespace vorela
