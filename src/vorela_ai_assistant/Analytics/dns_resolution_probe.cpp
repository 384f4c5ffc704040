#include "Analytics/dns_resolution_probe.h"

#include "Foundation/errors.h"
#include "Foundation/oneshot.h"
#include "Foundation/timing.h"

#include <QHostAddress>

namespace vorela {
namespace {

using Measured = std::optional<fdn::Duration>;

bool isAddressLiteral(const QString& host)
{
    return QHostAddress().setAddress(host);
}

} // namespace

DNSResolutionProbe::DNSResolutionProbe(QUrl url, std::shared_ptr<Platform::NameResolver> resolver,
                                       fdn::Duration timeout, fdn::Clock& clock)
    : m_url(std::move(url))
    , m_resolver(std::move(resolver))
    , m_timeout(timeout)
    , m_clock(clock)
{
}

QCoro::Task<std::optional<double>> DNSResolutionProbe::measureResolveTime()
{
    const QString host = m_url.host();
    if (host.isEmpty() || isAddressLiteral(host))
        co_return std::nullopt;

    fdn::OneShot<Measured> measured;
    fdn::Clock* clock = &m_clock;
    const fdn::UptimeInstant start = clock->uptimeNow();
    m_resolver->resolve(host, [measured, clock, start](bool answered) {
        measured.resolve(answered ? Measured(clock->uptimeNow() - start) : Measured());
    });

    auto wait = [measured](std::stop_token stop) -> QCoro::Task<Measured> {
        const std::optional<Measured> value = co_await measured.wait(stop);
        Measured result;
        if (value)
            result = *value;
        co_return result;
    };
    Measured elapsed;
    try {
        elapsed = co_await fdn::withTimeout(m_timeout, std::move(wait), std::stop_token(), m_clock);
    } catch (const fdn::TimeoutError&) {
        co_return std::nullopt;
    }
    if (!elapsed)
        co_return std::nullopt;
    co_return std::chrono::duration<double, std::milli>(*elapsed).count();
}

} // namespace vorela
