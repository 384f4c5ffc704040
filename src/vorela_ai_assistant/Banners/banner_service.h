// What the features that show banners use of the banner service: the content of one banner,
// where it shows, and the two ways of showing it. The service itself belongs to the updates and
// banners feature, which registers it under "bannerService".
#pragma once

#include "Foundation/container.h"

#include <QRectF>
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
    // One phrase of the body made a link.
    struct Link
    {
        QString text;
        QString id;
        std::function<void()> handler;
    };
    std::optional<Link> bodyLink;
};

// Screen coordinates are Qt's: origin top left, y down.
struct BannerPlacement
{
    enum class Kind { topRightOfCursorScreen, aboveRect };
    Kind kind = Kind::topRightOfCursorScreen;
    // For aboveRect: centred above this rectangle, `gap` above its top edge.
    QRectF anchorRect;
    double gap = 0;
    // For topRightOfCursorScreen: a control on the screen (global) the banner must leave in sight.
    std::optional<QRectF> keepClear;

    static const BannerPlacement topRightOfCursorScreen;
    static BannerPlacement aboveRect(QRectF anchor, double gap) { return {Kind::aboveRect, anchor, gap, {}}; }
    static BannerPlacement topRightClearOf(QRectF control) { return {Kind::topRightOfCursorScreen, {}, 0, control}; }

    friend bool operator==(const BannerPlacement& a, const BannerPlacement& b)
    {
        if (a.kind != b.kind)
            return false;
        if (a.kind == Kind::topRightOfCursorScreen)
            return a.keepClear == b.keepClear;
        return a.anchorRect == b.anchorRect && a.gap == b.gap;
    }
};
inline const BannerPlacement BannerPlacement::topRightOfCursorScreen{};

enum class BannerDismissReason { primaryAction, secondaryAction, closeButton, autoDismiss, replaced, contextEnded };

inline QString rawValue(BannerDismissReason reason)
{
    switch (reason) {
    case BannerDismissReason::primaryAction:
        return QStringLiteral("primary_action");
    case BannerDismissReason::secondaryAction:
        return QStringLiteral("secondary_action");
    case BannerDismissReason::closeButton:
        return QStringLiteral("x");
    case BannerDismissReason::autoDismiss:
        return QStringLiteral("auto");
    case BannerDismissReason::replaced:
        return QStringLiteral("replaced");
    case BannerDismissReason::contextEnded:
        return QStringLiteral("context_ended");
    }
    return {};
}

inline std::optional<BannerDismissReason> bannerDismissReason(const QString& raw)
{
    for (const auto reason :
         {BannerDismissReason::primaryAction, BannerDismissReason::secondaryAction, BannerDismissReason::closeButton,
          BannerDismissReason::autoDismiss, BannerDismissReason::replaced, BannerDismissReason::contextEnded})
        if (rawValue(reason) == raw)
            return reason;
    return std::nullopt;
}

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
    // Moves the active banner's window above a new anchor; nothing while its window is gone.
    virtual void repositionActive(QRectF anchor, double gap)
    {
        (void)anchor;
        (void)gap;
    }
};

inline const fdn::Key<BannerServiceType> bannerServiceKey{
    QStringLiteral("bannerService"), fdn::Lifetime::shared, fdn::ThreadRule::main, {}};

} // namespace vorela
