#pragma once

// Writing freedesktop.org desktop entries (autostart, link handlers).

#include <QString>

namespace Platform {

// One argument of an Exec line, quoted by the desktop-entry rules so the launcher hands it to
// the program unchanged: reserved characters put it in double quotes, `"`, `` ` ``, `$` and `\`
// are escaped there, and `%` is doubled because field codes start with it.
QString quoteDesktopExecArgument(const QString& argument);
// A value of a string key (Name=, Comment=, ...): backslash and control characters escaped.
QString escapeDesktopEntryValue(const QString& value);

} // namespace Platform
