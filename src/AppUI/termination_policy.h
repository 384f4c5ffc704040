#pragma once
// A window that must never keep the application from quitting: in Qt a window that refuses its
// close event vetoes quit(). Such a window still hears the close (its handlers run), but while
// the application quits the close counts as accepted. Main thread.

class QWindow;

namespace AppUI {

// Lasts as long as the window.
void allowAppTermination(QWindow* window);

} // namespace AppUI
