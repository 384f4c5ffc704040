#include "Analytics/amplitude_session_plugin.h"

#include <QJsonObject>

#include <cmath>

namespace vorela {

AmplitudeSessionPlugin::AmplitudeSessionPlugin(fdn::Clock& clock)
    : m_key(QString::fromLatin1(destinationKey))
    , m_clock(clock)
{
}

void AmplitudeSessionPlugin::configure(std::weak_ptr<Platform::SegmentAnalytics> analytics)
{
    std::lock_guard lock(m_lock);
    m_analytics = std::move(analytics);
}

std::weak_ptr<Platform::SegmentAnalytics> AmplitudeSessionPlugin::analytics() const
{
    std::lock_guard lock(m_lock);
    return m_analytics;
}

void AmplitudeSessionPlugin::update(const QJsonObject& settings)
{
    const bool named = settings.value(QStringLiteral("integrations")).toObject().contains(m_key);
    std::lock_guard lock(m_lock);
    m_active = named;
}

double AmplitudeSessionPlugin::nowSeconds() const
{
    return double(m_clock.wallNow().toMSecsSinceEpoch()) / 1000.0;
}

std::optional<Platform::SegmentEvent> AmplitudeSessionPlugin::execute(std::optional<Platform::SegmentEvent> event)
{
    if (!event)
        return std::nullopt;
    if (!isActive())
        return event;
    {
        std::lock_guard lock(m_lock);
        if (!m_sessionID || *m_sessionID == -1)
            m_sessionID = nowSeconds();
    }
    QJsonObject integrations = event->integrations.isObject() ? event->integrations.toObject() : QJsonObject();
    std::optional<double> session;
    {
        std::lock_guard lock(m_lock);
        session = m_sessionID;
    }
    if (session) {
        const qint64 milliseconds = qint64(std::trunc(*session)) * 1000;
        integrations.insert(m_key, QJsonObject{{QStringLiteral("session_id"), milliseconds}});
    }
    event->integrations = integrations;
    return event;
}

bool AmplitudeSessionPlugin::isActive() const
{
    std::lock_guard lock(m_lock);
    return m_active;
}

std::optional<double> AmplitudeSessionPlugin::sessionID() const
{
    std::lock_guard lock(m_lock);
    return m_sessionID;
}

void AmplitudeSessionPlugin::startNewSession()
{
    const double now = nowSeconds();
    std::lock_guard lock(m_lock);
    m_sessionID = now;
}

} // namespace vorela
