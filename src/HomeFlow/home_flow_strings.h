#pragma once
// The module's string table "HomeFlow_HomeFlow", compiled into the program and read on the first
// lookup.

#include <QString>
#include <QStringList>

namespace HomeFlow {

inline constexpr char homeStringTable[] = "HomeFlow_HomeFlow";

// The text for `key`, or the key itself when the table lacks it.
QString homeString(const QString& key);
// The text with its "%@" and "%lld" placeholders filled from `args` in order.
QString homeFormat(const QString& key, const QStringList& args);

} // namespace HomeFlow
