#pragma once
// What a screen reader finds of two kinds of status menu rows, where the toolkit's own menu item
// would mislead: a section header ("DICTATE") is a heading with no action, not a greyed item a
// Press does nothing on; a row whose shown text is cut (a long voice name) carries its whole name.
// Every other row keeps the toolkit's item. Main thread only.

#include <QString>

class QAction;

namespace vorela::statusbar {

// Once per process; the marks below take effect from then on.
void installStatusMenuAccessibility();

void markSectionHeader(QAction& header);
void setWholeAccessibleName(QAction& row, const QString& name);

} // namespace vorela::statusbar
