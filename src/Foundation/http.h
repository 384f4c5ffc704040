// A thin coroutine client over QNetworkAccessManager with a time-out and a stop token.
#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkReply>
#include <QPair>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <stop_token>

class QNetworkAccessManager;

namespace fdn {

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

struct HttpRequest
{
    QUrl url;
    QByteArray method = "GET";
    HttpHeaders headers;
    QByteArray body;
    std::chrono::milliseconds timeout{30000};
    // False: a redirect is the response itself, its Location not followed.
    bool followRedirects = true;
    // A body longer than this ends the exchange with HttpBodyTooLargeError; it is read no further.
    std::optional<qint64> maxResponseBytes{};
};

struct HttpResponse
{
    int status = 0;
    HttpHeaders headers;
    QByteArray body;

    // The first header of that name, compared without regard to case; empty when absent.
    QByteArray header(const QByteArray& name) const;
    bool isSuccess() const { return status >= 200 && status < 300; }
};

// An address a client of an outside service may use: https anywhere, plain http only to this
// machine (development and test stand-ins), so nothing sent crosses a network in the clear.
bool isSecureOrLoopback(const QUrl& url);

class HttpError : public std::runtime_error
{
public:
    enum class Kind {
        invalidRequest, // not an http(s) URL
        timedOut,
        network, // no HTTP response: refused, reset, DNS, TLS...
    };
    HttpError(Kind kind, const QString& message, QNetworkReply::NetworkError networkError = QNetworkReply::NoError);
    Kind kind() const { return m_kind; }
    QNetworkReply::NetworkError networkError() const { return m_networkError; }

private:
    Kind m_kind;
    QNetworkReply::NetworkError m_networkError;
};

// The response body passed HttpRequest::maxResponseBytes (announced or received).
class HttpBodyTooLargeError : public std::runtime_error
{
public:
    explicit HttpBodyTooLargeError(qint64 limit);
    qint64 limit() const { return m_limit; }

private:
    qint64 m_limit;
};

// Use on one thread (the one it was made on). Any HTTP status is a response, not an error. A
// first request made while no thread can start (out of processes) is not sent: a network error.
// Throws HttpError, HttpBodyTooLargeError, or CancellationError when `stop` fires before the response is complete.
class HttpClient
{
public:
    HttpClient();
    explicit HttpClient(QNetworkAccessManager* manager); // not owned
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    QCoro::Task<HttpResponse> send(HttpRequest request, std::stop_token stop = {});

private:
    std::unique_ptr<QNetworkAccessManager> m_owned;
    QNetworkAccessManager* m_manager;
};

// Whether a request may be sent on `manager` now: its first request starts the manager's network
// thread, and a manager whose thread failed to start (out of processes) never tries again, leaving
// every later request of it unanswered. True once a thread could start for its first.
bool networkThreadCanCarry(QNetworkAccessManager& manager);
// The network error of a request not sent for that reason.
HttpError networkThreadUnavailable();

} // namespace fdn
