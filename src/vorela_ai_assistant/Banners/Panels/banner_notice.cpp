#include "Banners/Panels/banner_notice.h"

#include <chrono>
#include <cmath>

namespace vorela {

bool bannerFitsANotice(const BannerContent& content)
{
    return !content.primaryAction && !content.secondaryAction && !content.bodyLink;
}

NoticeBannerPresenter::NoticeBannerPresenter(std::shared_ptr<Platform::DesktopNotifications> notices,
                                             std::shared_ptr<BannerPresenter> panels, fdn::Clock& clock)
    : m_notices(std::move(notices))
    , m_panels(std::move(panels))
    , m_clock(clock)
{
}

NoticeBannerPresenter::~NoticeBannerPresenter()
{
    for (auto& [id, notice] : m_shown)
        notice.end.cancel();
}

void NoticeBannerPresenter::present(const QString& id, const BannerContent& content, const BannerPlacement& placement,
                                    std::function<void(BannerDismissReason)> onDismiss)
{
    if (m_panels && !bannerFitsANotice(content)) {
        m_panels->present(id, content, placement, std::move(onDismiss));
        return;
    }
    end(id, BannerDismissReason::replaced);
    m_notices->show({content.title, content.body});
    m_logger.debug(QStringLiteral("Banner ") + id + QStringLiteral(" shown as a desktop notice"));
    const double seconds = content.autoDismissAfter.value_or(0);
    const auto shownFor = std::chrono::duration_cast<fdn::Duration>(
        std::chrono::duration<double>(std::isfinite(seconds) ? std::max(seconds, 0.0) : 0.0));
    Notice& notice = m_shown[id];
    notice.onDismiss = std::move(onDismiss);
    notice.end = m_clock.after(shownFor, [weak = weak_from_this(), id] {
        if (const auto self = weak.lock())
            self->end(id, BannerDismissReason::autoDismiss);
    });
}

void NoticeBannerPresenter::dismiss(const QString& id, BannerDismissReason reason)
{
    if (m_shown.contains(id)) {
        end(id, reason);
        return;
    }
    if (m_panels)
        m_panels->dismiss(id, reason);
}

bool NoticeBannerPresenter::reposition(const QString& id, QRectF anchor, double gap)
{
    // A notice stands where the desktop puts it.
    return !m_shown.contains(id) && m_panels && m_panels->reposition(id, anchor, gap);
}

void NoticeBannerPresenter::end(const QString& id, BannerDismissReason reason)
{
    const auto found = m_shown.find(id);
    if (found == m_shown.end())
        return;
    found->second.end.cancel();
    auto onDismiss = std::move(found->second.onDismiss);
    m_shown.erase(found);
    if (onDismiss)
        onDismiss(reason);
}

} // namespace vorela
