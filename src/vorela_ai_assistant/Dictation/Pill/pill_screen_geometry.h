#pragma once
// The screens as the pill sees them: which screen an origin or a frame is on, the primary
// screen's geometry the stored origin is relative to, the default place on the pointer's screen
// and whether a screen shows a full-screen window. It keeps nothing but the desktop. Main thread.

#include "Dictation/Pill/dictation_pill_platform.h"

#include "DictationFlow/dictation_pill_panel.h"
#include "DictationFlow/pill_position_bounds.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <memory>
#include <optional>

namespace vorela {

// Where the pill is: its screen and its frame (Qt space).
struct PillPlacement
{
    PillScreen screen;
    QRectF frame;

    friend bool operator==(const PillPlacement& a, const PillPlacement& b)
    {
        return a.screen.screen == b.screen.screen && a.frame == b.frame;
    }
};

class PillScreenGeometry
{
public:
    // The default placement keeps this far above the bottom of the pill bounds.
    static constexpr qreal defaultBottomGap = 16;
    // Where an origin's screen is looked for: 200 points right of the panel's left edge and 5 above
    // its bottom edge.
    static constexpr qreal screenProbeX = 200;
    static constexpr qreal screenProbeAboveBottom = 5;

    explicit PillScreenGeometry(std::shared_ptr<PillDesktop> desktop) : m_desktop(std::move(desktop)) {}

    // The primary screen's, else the first screen's; empty without screens.
    QRectF primaryGeometry() const;
    QPointF screenProbe(QPointF origin, qreal panelHeight) const;
    DictationFlow::PillScreens pillScreens() const;
    // The screen holding the probe of a panel at `origin`, else the primary one.
    std::optional<PillScreen> screen(QPointF origin, qreal panelHeight) const;
    // Centred on the pointer's screen (else the primary, else the first), the gap above the bottom
    // of its allowed frame; none without any screen.
    std::optional<QPointF> defaultOrigin(QSizeF panelSize) const;
    // The screen of the panel's own `panelScreen`, else the first one meeting `frame`, else the
    // primary one.
    std::optional<PillPlacement> placement(const QRectF& frame, QScreen* panelScreen) const;
    // Whether the screen holding `probe` shows a full-screen window; false off every screen.
    bool isFullScreenAt(QPointF probe) const;

    // Both none, or the same screen object with the same geometry.
    static bool isSameScreen(const std::optional<PillScreen>& a, const std::optional<PillScreen>& b);

private:
    std::shared_ptr<PillDesktop> m_desktop;
};

} // namespace vorela
