#include "Banners/Panels/banner_queue.h"

#include "Telemetry/Service/observability.h"

#include "Foundation/executor.h"

#include <QCryptographicHash>

#include <algorithm>

namespace vorela {

QString defaultBannerID(const BannerContent& content)
{
    QByteArray bytes = content.title.toUtf8();
    bytes.append('\0');
    bytes.append(content.body.toUtf8());
    const QByteArray digest = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
    return QStringLiteral("banner.auto.") + QString::fromLatin1(digest.left(8).toHex());
}

BannerService::BannerService(std::shared_ptr<BannerPresenter> presenter,
                             std::function<std::shared_ptr<AppObservability>()> observability)
    : m_presenter(std::move(presenter))
    , m_observabilityProvider(std::move(observability))
{
}

void BannerService::show(BannerContent content, std::optional<QString> id, BannerPlacement placement)
{
    const QString bannerID = id ? *id : defaultBannerID(content);
    const bool queued = std::any_of(m_queue.begin(), m_queue.end(),
                                    [&](const Entry& entry) { return entry.id == bannerID; });
    if (m_activeID == bannerID || queued) {
        m_logger.debug(QStringLiteral("Banner ") + bannerID
                       + QStringLiteral(" already visible or queued - ignoring duplicate show."));
        return;
    }
    if (!m_activeID) {
        present(bannerID, content, placement, {});
        return;
    }
    m_queue.push_back({bannerID, std::move(content), placement});
}

bool BannerService::showIfIdle(BannerContent content, std::optional<QString> id, BannerPlacement placement,
                               std::function<void(BannerDismissReason)> onDismiss)
{
    if (m_activeID) {
        m_logger.debug(QStringLiteral("Banner ") + id.value_or(QStringLiteral("(auto)"))
                       + QStringLiteral(" dropped by showIfIdle - ") + *m_activeID
                       + QStringLiteral(" already active."));
        return false;
    }
    present(id ? *id : defaultBannerID(content), content, placement, std::move(onDismiss));
    return true;
}

void BannerService::hidePanel(const QString& id)
{
    if (m_activeID == id)
        m_presenter->dismiss(id, BannerDismissReason::contextEnded);
}

void BannerService::repositionActive(QRectF anchor, double gap)
{
    if (m_activeID)
        m_presenter->reposition(*m_activeID, anchor, gap);
}

void BannerService::present(const QString& id, const BannerContent& content, const BannerPlacement& placement,
                            std::function<void(BannerDismissReason)> onDismiss)
{
    m_activeID = id;
    m_activeOnDismiss = std::move(onDismiss);
    m_logger.debug(QStringLiteral("Presenting banner ") + id);
    emitEvent("banner.shown", id, std::nullopt);
    std::weak_ptr<BannerService> weak = weak_from_this();
    m_presenter->present(id, content, placement, [weak, id](BannerDismissReason reason) {
        fdn::mainExecutor().post([weak, id, reason] {
            if (const auto self = weak.lock())
                self->handleDismiss(id, reason);
        });
    });
}

void BannerService::handleDismiss(const QString& id, BannerDismissReason reason)
{
    if (m_activeID != id) {
        m_logger.debug(QStringLiteral("Banner ") + id
                       + QStringLiteral(" dismiss callback fired but no longer active (reason: ") + rawValue(reason)
                       + QStringLiteral(") - ignoring duplicate."));
        return;
    }
    m_logger.debug(QStringLiteral("Banner ") + id + QStringLiteral(" dismissed (reason: ") + rawValue(reason)
                   + QStringLiteral(")"));
    emitEvent("banner.dismissed", id, reason);
    m_activeID.reset();
    auto callback = std::exchange(m_activeOnDismiss, {});
    if (callback)
        callback(reason);
    presentNextIfIdle();
}

void BannerService::presentNextIfIdle()
{
    if (m_activeID || m_queue.empty())
        return;
    Entry next = std::move(m_queue.front());
    m_queue.pop_front();
    present(next.id, next.content, next.placement, {});
}

void BannerService::emitEvent(const char* name, const QString& id, std::optional<BannerDismissReason> reason)
{
    if (!m_observability && m_observabilityProvider)
        m_observability = m_observabilityProvider();
    if (!m_observability)
        return;
    const ObservabilityEventSpec spec{TelemetryEventName(QString::fromLatin1(name)), TelemetrySeverity::info,
                                      TelemetryRoute::cloudSignal, TelemetryPrivacyClass::operational,
                                      TelemetryCardinality::medium};
    TelemetryAttributes attributes{{TelemetryAttributeKey(QStringLiteral("banner.id")), id}};
    if (reason)
        attributes[TelemetryAttributeKey(QStringLiteral("banner.dismiss_reason"))] = rawValue(*reason);
    m_observability->makeScope(TelemetryFeatureArea::app).emit(spec, attributes);
}

} // namespace vorela
