#pragma once

// Posts the install attribution report to the configuration service's "/appInstallDesktop"
// endpoint. The request carries no credentials and no header but the content type; it is made
// once and never retried.

#include "Analytics/install_attribution_payload.h"

#include "Foundation/log.h"

#include <QCoro/QCoroTask>
#include <QUrl>

#include <exception>
#include <optional>
#include <variant>

namespace vorela {

class InstallAttributionError : public std::exception
{
public:
    // The service answered with a status outside 200 to 299.
    struct RequestFailed
    {
        int statusCode = 0;
        friend bool operator==(const RequestFailed&, const RequestFailed&) = default;
    };
    // No answer: the platform error's domain and code, when there was one.
    struct TransportFailed
    {
        std::optional<QString> errorDomain;
        std::optional<qint64> errorCode;
        friend bool operator==(const TransportFailed&, const TransportFailed&) = default;
    };
    using Kind = std::variant<RequestFailed, TransportFailed>;

    explicit InstallAttributionError(Kind kind) : m_kind(std::move(kind)) {}
    const Kind& kind() const { return m_kind; }
    const char* what() const noexcept override { return "install attribution request failed"; }

    friend bool operator==(const InstallAttributionError& a, const InstallAttributionError& b)
    {
        return a.m_kind == b.m_kind;
    }

private:
    Kind m_kind;
};

class InstallAttributionSending
{
public:
    virtual ~InstallAttributionSending() = default;
    // The status of an accepted request; throws InstallAttributionError otherwise.
    virtual QCoro::Task<int> send(InstallAttributionPayload payload) = 0;
};

class InstallAttributionClient final : public InstallAttributionSending
{
public:
    static constexpr std::chrono::seconds requestTimeout{10};
    // The answer's body is never read.
    static constexpr qint64 maxResponseBytes = 16 * 1024;

    explicit InstallAttributionClient(const QUrl& baseURL, std::chrono::milliseconds timeout = requestTimeout);

    const QUrl& endpointURL() const { return m_endpointURL; }

    // Runs on the calling thread, which must have an event loop.
    QCoro::Task<int> send(InstallAttributionPayload payload) override;

    // The base URL's path (one trailing "/" dropped) followed by "/appInstallDesktop", without
    // query or fragment.
    static QUrl makeEndpointURL(const QUrl& baseURL);

private:
    const QUrl m_endpointURL;
    const std::chrono::milliseconds m_timeout;
    const fdn::Logger m_logger;
};

} // namespace vorela
