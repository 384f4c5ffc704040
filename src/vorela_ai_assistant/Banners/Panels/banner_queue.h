#pragma once
// The one banner service: one banner on screen, the rest first in first out behind it. The
// presenter's dismissal reaches the queue only in a later main-thread job, so a feature's
// callback never runs inside the call that closed the window. Main thread only.

#include "Banners/banner_service.h"

#include "Foundation/log.h"

#include <QRectF>

#include <deque>
#include <functional>
#include <memory>

namespace vorela {

class AppObservability;

// What draws banners. Each panel's onDismiss runs at most once, with the reason.
class BannerPresenter
{
public:
    virtual ~BannerPresenter() = default;
    virtual void present(const QString& id, const BannerContent& content, const BannerPlacement& placement,
                         std::function<void(BannerDismissReason)> onDismiss) = 0;
    virtual void dismiss(const QString& id, BannerDismissReason reason) = 0;
    // False when no panel has this id.
    virtual bool reposition(const QString& id, QRectF anchor, double gap) = 0;
};

// "banner.auto." + the first 8 bytes of SHA-256(title, 0x00, body) in hex.
QString defaultBannerID(const BannerContent& content);

class BannerService final : public BannerServiceType, public std::enable_shared_from_this<BannerService>
{
public:
    BannerService(std::shared_ptr<BannerPresenter> presenter,
                  std::function<std::shared_ptr<AppObservability>()> observability);

    void show(BannerContent content, std::optional<QString> id, BannerPlacement placement) override;
    bool showIfIdle(BannerContent content, std::optional<QString> id, BannerPlacement placement,
                    std::function<void(BannerDismissReason)> onDismiss) override;
    void hidePanel(const QString& id) override;
    void repositionActive(QRectF anchor, double gap) override;

    const std::optional<QString>& activeID() const { return m_activeID; }
    std::size_t queuedCount() const { return m_queue.size(); }

private:
    struct Entry
    {
        QString id;
        BannerContent content;
        BannerPlacement placement;
    };
    void present(const QString& id, const BannerContent& content, const BannerPlacement& placement,
                 std::function<void(BannerDismissReason)> onDismiss);
    void handleDismiss(const QString& id, BannerDismissReason reason);
    void presentNextIfIdle();
    void emitEvent(const char* name, const QString& id, std::optional<BannerDismissReason> reason);

    fdn::Logger m_logger{QStringLiteral("com.vorela.ai-assistant.BannerService")};
    std::shared_ptr<BannerPresenter> m_presenter;
    std::function<std::shared_ptr<AppObservability>()> m_observabilityProvider;
    std::shared_ptr<AppObservability> m_observability;
    std::optional<QString> m_activeID;
    std::function<void(BannerDismissReason)> m_activeOnDismiss;
    std::deque<Entry> m_queue;
};

} // namespace vorela
