#include "DictationFlow/pill_position_bounds.h"

#include "Foundation/raw_value.h"

#include <algorithm>
#include <cmath>

namespace DictationFlow {

constexpr std::array<std::string_view, 2> fdnRawValues(const PillPositionResetSource*)
{
    return {"settings", "pill_menu"};
}

namespace PillPositionBounds {

namespace {

std::function<bool()>& fullScreenProvider()
{
    static std::function<bool()> provider;
    return provider;
}

// `value` between `lower` and `upper`; `lower` wins when they cross.
qreal clampLowerWins(qreal value, qreal lower, qreal upper)
{
    return std::max(lower, std::min(value, upper));
}

} // namespace

void setIsInFullScreenSpace(std::function<bool()> provider)
{
    fullScreenProvider() = std::move(provider);
}

const std::function<bool()>& isInFullScreenSpace()
{
    return fullScreenProvider();
}

DockRectLookup dockRectLookup(const AppUI::DockReveal& dock)
{
    return [&dock](const QRectF& screenGeometry) { return dock.dockRect(screenGeometry); };
}

QRectF allowedFrame(const AppUI::ScreenFrames& screen, DockHandling handling, const DockRectLookup& dockRect)
{
    QRectF frame = screen.availableGeometry;
    // A full-screen window hides the dock, so the pill may go down to the screen's bottom.
    const auto& fullScreen = isInFullScreenSpace();
    if (fullScreen && fullScreen() && frame.bottom() < screen.geometry.bottom())
        frame.setBottom(screen.geometry.bottom());
    if (handling == DockHandling::free)
        return frame;
    const std::optional<QRectF> dock = dockRect ? dockRect(screen.geometry) : std::nullopt;
    return AppUI::DockReveal::frameExcludingDock(dock, frame, screen.geometry);
}

QPointF clamp(QPointF origin, QSizeF panelSize, qreal pillHeight, const QRectF& frame)
{
    const qreal width = panelSize.width();
    const qreal x = clampLowerWins(origin.x(), frame.left() - (width - contentBandWidth) / 2,
                                   frame.right() - (width + contentBandWidth) / 2);
    // In y-down space the bottom bound is the upper one; it still wins.
    const qreal bottomMost = frame.bottom() - panelSize.height();
    const qreal topMost = frame.top() + headroom + pillHeight - panelSize.height();
    const qreal y = std::min(bottomMost, std::max(origin.y(), topMost));
    return {x, y};
}

QPointF companionOrigin(QPointF pillOrigin, QSizeF pillPanelSize, QSizeF companionSize, const QRectF& horizontalFrame,
                        const QRectF& verticalFrame)
{
    // 28 points of expanded pill and a 6-point gap above the panel's bottom, else 6 below it.
    constexpr qreal aboveOffset = 34;
    constexpr qreal gap = 6;
    const qreal w = companionSize.width();
    const qreal h = companionSize.height();
    const qreal panelBottom = pillOrigin.y() + pillPanelSize.height();
    const qreal above = panelBottom - aboveOffset - h;
    qreal y = above >= verticalFrame.top() ? above : panelBottom + gap;
    qreal x = pillOrigin.x() + (pillPanelSize.width() - w) / 2;
    x = clampLowerWins(x, horizontalFrame.left(), horizontalFrame.right() - w);
    y = std::min(verticalFrame.bottom() - h, std::max(y, verticalFrame.top()));
    return {x, y};
}

std::optional<AppUI::ScreenFrames> holdingScreen(QPointF origin, QSizeF panelSize, qreal pillHeight,
                                                 const QList<AppUI::ScreenFrames>& screens,
                                                 const std::optional<AppUI::ScreenFrames>& mainScreen)
{
    const QPointF centre(origin.x() + panelSize.width() / 2, origin.y() + panelSize.height() - pillHeight / 2);
    const auto holding = std::find_if(screens.cbegin(), screens.cend(),
                                      [&](const AppUI::ScreenFrames& s) { return s.geometry.contains(centre); });
    if (holding != screens.cend())
        return *holding;
    if (mainScreen)
        return mainScreen;
    if (screens.isEmpty())
        return std::nullopt;
    return screens.first();
}

bool tooltipGoesBelow(QPointF origin, QSizeF panelSize, qreal tooltipHeight, const QRectF& frame)
{
    // 28 points of body box and a 6-point gap, as the view lays them out.
    constexpr qreal aboveOffset = 34;
    constexpr qreal gap = 6;
    if (tooltipHeight <= 0)
        return false;
    const qreal panelBottom = origin.y() + panelSize.height();
    const qreal leftAbove = frame.top() - (panelBottom - aboveOffset - tooltipHeight);
    if (leftAbove <= 0)
        return false;
    const qreal leftBelow = panelBottom + gap + tooltipHeight - frame.bottom();
    return leftBelow < leftAbove;
}

QPointF clampedOrigin(QPointF proposed, QSizeF panelSize, qreal pillHeight, DockHandling handling,
                      const QList<AppUI::ScreenFrames>& screens, const std::optional<AppUI::ScreenFrames>& mainScreen,
                      const DockRectLookup& dockRect)
{
    const std::optional<AppUI::ScreenFrames> screen = holdingScreen(proposed, panelSize, pillHeight, screens,
                                                                    mainScreen);
    if (!screen)
        return proposed;
    return clamp(proposed, panelSize, pillHeight, allowedFrame(*screen, handling, dockRect));
}

} // namespace PillPositionBounds

PillDragTracker PillDragTracker::began(QSizeF translation, QPointF pointer, QPointF panelOrigin)
{
    const QPointF moved(translation.width(), translation.height());
    return {panelOrigin, pointer - moved, panelOrigin + moved};
}

QPointF PillDragTracker::follow(QPointF pointer)
{
    lastCandidate = startOrigin + (pointer - pressPoint);
    return lastCandidate;
}

namespace DictationPillStoredOrigin {

std::vector<double> encode(QPointF origin, const QRectF& primaryScreen, qreal panelHeight)
{
    if (!std::isfinite(origin.x()) || !std::isfinite(origin.y()))
        return none;
    return {origin.x() - primaryScreen.left(), primaryScreen.bottom() - (origin.y() + panelHeight)};
}

std::optional<QPointF> decode(const std::vector<double>& stored, const QRectF& primaryScreen, qreal panelHeight)
{
    if (!isCustom(stored))
        return std::nullopt;
    return QPointF(stored[0] + primaryScreen.left(), primaryScreen.bottom() - stored[1] - panelHeight);
}

bool isCustom(const std::vector<double>& stored)
{
    return stored.size() == 2 && std::isfinite(stored[0]) && std::isfinite(stored[1]);
}

} // namespace DictationPillStoredOrigin

QString rawValue(PillPositionResetSource source)
{
    return fdn::rawValue(source);
}

std::optional<PillPositionResetSource> pillPositionResetSourceFromRawValue(const QString& raw)
{
    return fdn::fromRawValue<PillPositionResetSource>(raw);
}

const std::array<PillPositionResetSource, 2>& allPillPositionResetSources()
{
    static constexpr auto all = fdn::allCases<PillPositionResetSource>();
    return all;
}

namespace PillPositionResetEvent {

QMap<QString, QString> properties(PillPositionResetSource source)
{
    return {{QStringLiteral("setting_name"), QLatin1String(settingName)},
            {QStringLiteral("previous_value"), QStringLiteral("custom")},
            {QStringLiteral("current_value"), QStringLiteral("default")},
            {QStringLiteral("source"), rawValue(source)}};
}

} // namespace PillPositionResetEvent

} // namespace DictationFlow
