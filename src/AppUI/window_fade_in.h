#pragma once
// Fades a newly shown window in: the caller shows it at opacity 0 first.

class QWindow;

namespace AppUI {

inline constexpr int windowFadeInMilliseconds = 150;

// Animates the window's opacity to 1 over 0.15 s, easing in and out. Main thread.
void fadeInWindow(QWindow* window);

} // namespace AppUI
