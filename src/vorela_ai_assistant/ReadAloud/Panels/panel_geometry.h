#pragma once
// Placement arithmetic of the floating panels, in Qt's screen coordinates (origin top left,
// y down): the tooltip corner, the player's snap corners and the subtitles' resize handle.

#include "AppUI/shared_model_types.h"

#include <QList>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSizeF>

#include <optional>

class QScreen;

namespace vorela::readaloud {

// The screen under `pointer` (left and top edges inside, right and bottom outside), else
// `mainScreen`, else the first screen; nothing without screens.
std::optional<QRect> screenUnderPointer(QPoint pointer, const QList<QRect>& screens,
                                        const std::optional<QRect>& mainScreen);

inline constexpr int tooltipMargin = 12;
// A tooltip of `fitting` size (each side at least 1) 12 px in from the top-right corner of the
// screen's full geometry.
QRect tooltipFrame(const QRect& screen, QSize fitting);

// The screen of the application's active window, else the one under the pointer, else the
// primary screen.
QScreen* mainScreen();

// The player's corners and their arithmetic are the shared UI's.
using AppUI::isLeft;
using AppUI::nearestCorner;
using AppUI::ScreenCorner;
using AppUI::windowOrigin;

inline constexpr qreal dragThreshold = 3;
inline constexpr qreal snapInset = 16;

inline constexpr qreal resizeCornerSize = 32;
inline constexpr QSizeF resizeMinSize{180, 80};
inline constexpr QSizeF resizeMaxSize{500, 300};

// The handle is the corner square away from the player: right when the player sits in a left
// corner, top when the subtitles stand above it.
bool inResizeHandle(QPointF local, QSizeF size, bool isAbovePlayer, bool isOnLeftSide);
// `initial` resized by the pointer's move `delta`, clamped; the edges facing the player stay.
// Sizes that are not finite count as the smallest.
QRectF resizedFrame(const QRectF& initial, QPointF delta, bool isAbovePlayer, bool isOnLeftSide);

} // namespace vorela::readaloud

namespace vorela::readaloud {

inline constexpr QSize defaultSubtitlesSize{185, 96};
// The subtitles size read back from settings: a side that is not above 0 (missing, negative,
// NaN) falls back on its own to 185 × 96; the rest is kept within the resize bounds.
QSize storedSubtitlesSize(double width, double height);

} // namespace vorela::readaloud
