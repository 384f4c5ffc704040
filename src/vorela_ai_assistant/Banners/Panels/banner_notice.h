#pragma once
// Banners where a panel that maps takes the keyboard from the user's window (an ordinary window
// on GNOME without Xwayland, which mutter focuses): a banner with nothing to press goes to the
// desktop's notices, which leave the keyboard where it is; one with an action or a link stays a
// panel, there for the user to press, or, without `panels`, is a notice too (its title and body:
// nothing on it can be pressed). Main thread only.

#include "Banners/Panels/banner_queue.h"

#include "Platform/Notifications/desktop_notifications.h"

#include "Foundation/clock.h"
#include "Foundation/task.h"

#include <map>
#include <memory>

namespace vorela {

// Whether `content` says all it has to say as a desktop notice: it has no action and no link.
bool bannerFitsANotice(const BannerContent& content);

class NoticeBannerPresenter final : public BannerPresenter, public std::enable_shared_from_this<NoticeBannerPresenter>
{
public:
    NoticeBannerPresenter(std::shared_ptr<Platform::DesktopNotifications> notices,
                          std::shared_ptr<BannerPresenter> panels, fdn::Clock& clock = fdn::defaultClock());
    ~NoticeBannerPresenter() override;

    // A notice counts as shown for the banner's auto-dismiss time (the queue holds the next one
    // back as long); without one, the desktop keeps it and the queue goes on at once.
    void present(const QString& id, const BannerContent& content, const BannerPlacement& placement,
                 std::function<void(BannerDismissReason)> onDismiss) override;
    void dismiss(const QString& id, BannerDismissReason reason) override;
    bool reposition(const QString& id, QRectF anchor, double gap) override;

private:
    struct Notice
    {
        fdn::TaskHandle<void> end;
        std::function<void(BannerDismissReason)> onDismiss;
    };
    void end(const QString& id, BannerDismissReason reason);

    fdn::Logger m_logger{QStringLiteral("com.vorela.ai-assistant.NoticeBannerPresenter")};
    std::shared_ptr<Platform::DesktopNotifications> m_notices;
    std::shared_ptr<BannerPresenter> m_panels;
    fdn::Clock& m_clock;
    std::map<QString, Notice> m_shown;
};

} // namespace vorela
