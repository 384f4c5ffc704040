#pragma once
// The parts of the X11 dock read that need no window system: what a window's type property
// says and where its frame lies. Internal to the reader, shared with its fuzz target.

#include <QList>
#include <QRect>

namespace Platform::DockFrameParts {

// Whether a reply to the window-type property (its type, format and items as the server gave
// them; 32-bit items arrive as longs) lists `dockType`.
bool listsDockType(unsigned long actualType, int actualFormat, const unsigned long* items, unsigned long count,
                   unsigned long atomType, unsigned long dockType);

// A bar lying along a screen's bottom edge, or a column along its left or right edge.
bool liesAlongDockEdge(const QRect& frame, const QList<QRect>& screens);

} // namespace Platform::DockFrameParts
