#include "Dictation/Pill/pill_screen_geometry.h"

namespace vorela {

namespace Bounds = DictationFlow::PillPositionBounds;

QRectF PillScreenGeometry::primaryGeometry() const
{
    if (auto primary = m_desktop->primaryScreen())
        return primary->frames.geometry;
    const auto screens = m_desktop->screens();
    return screens.isEmpty() ? QRectF() : screens.front().frames.geometry;
}

QPointF PillScreenGeometry::screenProbe(QPointF origin, qreal panelHeight) const
{
    return origin + QPointF(screenProbeX, panelHeight - screenProbeAboveBottom);
}

DictationFlow::PillScreens PillScreenGeometry::pillScreens() const
{
    DictationFlow::PillScreens result;
    for (const auto& s : m_desktop->screens())
        result.screens.push_back(s.frames);
    if (auto primary = m_desktop->primaryScreen())
        result.mainScreen = primary->frames;
    return result;
}

std::optional<PillScreen> PillScreenGeometry::screen(QPointF origin, qreal panelHeight) const
{
    const QPointF probe = screenProbe(origin, panelHeight);
    for (const auto& candidate : m_desktop->screens()) {
        if (candidate.frames.geometry.contains(probe))
            return candidate;
    }
    return m_desktop->primaryScreen();
}

std::optional<QPointF> PillScreenGeometry::defaultOrigin(QSizeF panelSize) const
{
    const QPointF pointer = m_desktop->pointerLocation();
    const auto screens = m_desktop->screens();
    std::optional<PillScreen> target;
    for (const auto& candidate : screens) {
        if (candidate.frames.geometry.contains(pointer)) {
            target = candidate;
            break;
        }
    }
    if (!target)
        target = m_desktop->primaryScreen();
    if (!target && !screens.isEmpty())
        target = screens.front();
    if (!target)
        return std::nullopt;
    std::shared_ptr<PillDesktop> desktop = m_desktop;
    const QRectF bounds = Bounds::allowedFrame(target->frames, Bounds::DockHandling::aware,
                                               [desktop](const QRectF& s) { return desktop->dockRect(s); });
    // Qt's origin is the top left: the panel's bottom sits the gap above the bounds' bottom.
    return QPointF(bounds.center().x() - 0.5 * panelSize.width(),
                   bounds.bottom() - defaultBottomGap - panelSize.height());
}

std::optional<PillPlacement> PillScreenGeometry::placement(const QRectF& frame, QScreen* panelScreen) const
{
    const auto screens = m_desktop->screens();
    for (const auto& candidate : screens) {
        if (candidate.screen && candidate.screen == panelScreen)
            return PillPlacement{candidate, frame};
    }
    for (const auto& candidate : screens) {
        if (candidate.frames.geometry.intersects(frame))
            return PillPlacement{candidate, frame};
    }
    if (auto primary = m_desktop->primaryScreen())
        return PillPlacement{*primary, frame};
    return std::nullopt;
}

bool PillScreenGeometry::isFullScreenAt(QPointF probe) const
{
    for (const auto& candidate : m_desktop->screens()) {
        if (candidate.frames.geometry.contains(probe))
            return m_desktop->isFullScreenActive(candidate.frames.geometry);
    }
    return false;
}

bool PillScreenGeometry::isSameScreen(const std::optional<PillScreen>& a, const std::optional<PillScreen>& b)
{
    if (!a || !b)
        return !a && !b;
    return a->screen == b->screen && a->frames.geometry == b->frames.geometry;
}

} // namespace vorela
