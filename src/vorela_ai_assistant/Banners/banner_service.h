// What the features that show banners use of the banner service: the content of one banner,
// where it shows, and the two ways of showing it. The service itself belongs to the updates and
// banners feature, which registers it under "bannerService".
#pragma once

#include "Foundation/container.h"

#include <QString>

#include <functional>
#include <optional>

namespace vorela {

struct BannerContent
{
    struct Badge
    {
        enum class Style { neutral, error };
        QString text;
        // A themed icon name.
        QString icon;
        Style style = Style::neutral;
    };
    struct Action
    {
        QString label;
        QString id;
        std::function<void()> handler;
    };

    std::optional<Badge> badge;
    QString title;
    QString body;
    std::optional<Action> primaryAction;
    std::optional<Action> secondaryAction;
    bool isDismissible = true;
    std::optional<double> autoDismissAfter;
};

enum class BannerPlacement { topRightOfCursorScreen };
enum class BannerDismissReason { primaryAction, secondaryAction, closeButton, autoDismiss, replaced, contextEnded };

// Main thread only.
class BannerServiceType
{
public:
    virtual ~BannerServiceType() = default;
    // Shown at once, or queued behind the active banner; a banner with the same id already
    // visible or queued is not shown again.
    virtual void show(BannerContent content, std::optional<QString> id, BannerPlacement placement) = 0;
    // Shown only when no banner is active; answers whether it was.
    virtual bool showIfIdle(BannerContent content, std::optional<QString> id, BannerPlacement placement,
                            std::function<void(BannerDismissReason)> onDismiss) = 0;
    // Ends the active banner as `contextEnded` when it has this id; else nothing. A service
    // without a banner window has nothing on screen to end.
    virtual void hidePanel(const QString& id) { (void)id; }
};

inline const fdn::Key<BannerServiceType> bannerServiceKey{
    QStringLiteral("bannerService"), fdn::Lifetime::shared, fdn::ThreadRule::main, {}};

} // namespace vorela
