#pragma once
// How controls answer the pointer: the hover tint of rows, the plate of plain pointer buttons,
// fonts that follow a scale set higher up, and the host window of floating panels whose content
// acts on the first click without taking focus from the application the user is in.

#include <QQuickView>
#include <QtGlobal>

namespace AppUI {

namespace HoverLift {
inline constexpr qreal cornerRadius = 6;
inline constexpr qreal hoverOpacity = 0.05;
inline constexpr int durationMs = 120;
// A disabled control shows no tint.
qreal tintOpacity(bool isHovering, bool isEnabled);
} // namespace HoverLift

namespace PointerPlainButton {
inline constexpr qreal cornerRadius = 8;
inline constexpr qreal hoverOpacity = 0.06;
// The plate reaches this far beyond the label on every side.
inline constexpr qreal plateOutset = 4;
inline constexpr int durationMs = 150;
qreal plateOpacity(bool isHovered);
} // namespace PointerPlainButton

// round(size × scale), halves away from zero; at least 1. A scale that is not a finite positive
// number counts as 1.
int scaledFontPixelSize(qreal size, qreal fontScale);

// Tool | Frameless | StaysOnTop | WindowDoesNotAcceptFocus.
Qt::WindowFlags firstClickHostFlags();

// A view for floating panels: a click on its content acts at once and the window never becomes
// the active one.
class FirstClickHostView : public QQuickView
{
    Q_OBJECT

public:
    // Over an engine it shares with other views (the process has one); the engine must outlive
    // the view.
    explicit FirstClickHostView(QQmlEngine* engine, QWindow* parent = nullptr);
};

} // namespace AppUI
