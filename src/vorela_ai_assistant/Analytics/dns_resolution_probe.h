#pragma once

// How long the system takes to look up the host of one URL, in milliseconds. Install attribution
// measures the configuration service's host just before it sends its report.

#include "Foundation/clock.h"
#include "Platform/NameResolution/name_resolver.h"

#include <QCoro/QCoroTask>
#include <QUrl>

#include <memory>
#include <optional>

namespace vorela {

class DNSResolutionProbing
{
public:
    virtual ~DNSResolutionProbing() = default;
    // The lookup time, or none when no lookup took place or it was not answered. Never fails.
    virtual QCoro::Task<std::optional<double>> measureResolveTime() = 0;
};

class DNSResolutionProbe final : public DNSResolutionProbing
{
public:
    DNSResolutionProbe(QUrl url, std::shared_ptr<Platform::NameResolver> resolver,
                       fdn::Duration timeout = std::chrono::seconds(10), fdn::Clock& clock = fdn::defaultClock());

    const QUrl& url() const { return m_url; }

    // Each call makes its own lookup; an address literal (nothing to look up) gives none, and so
    // does a lookup that takes longer than the time-out.
    QCoro::Task<std::optional<double>> measureResolveTime() override;

private:
    const QUrl m_url;
    const std::shared_ptr<Platform::NameResolver> m_resolver;
    const fdn::Duration m_timeout;
    fdn::Clock& m_clock;
};

} // namespace vorela
