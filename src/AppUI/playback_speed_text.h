#pragma once
// The one spelling of a reading speed, shared by the status item, its menu, the mini player and
// the settings pages.

#include <QLocale>
#include <QString>

namespace AppUI {

// "270 WPM" (the rate times 200, halves away from zero), or "1.25×" in `locale` with at most two
// fraction digits.
QString menuBarSpeedText(float rate, bool asWordsPerMinute, const QLocale& locale = QLocale());

} // namespace AppUI
