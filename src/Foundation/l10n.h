// User-facing strings: one table per module, keyed; a missing entry shows its key.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

namespace fdn::l10n {

// Adds (or replaces) entries of a module's table.
void registerStrings(const QString& module, const QHash<QString, QString>& strings);
// Reads a flat JSON object of key → text (for example from a Qt resource). False when the file
// cannot be read or is not such an object; the table is then left as it was.
bool loadStrings(const QString& module, const QString& jsonPath);

// The text for `key`, or the key itself when the table has none.
QString string(const QString& module, const QString& key);

// The text with its placeholders filled from `args` in order: "%@", "%d", "%ld", "%lld", "%u",
// "%f", "%s" take the next argument (already formatted by the caller), "%2$@" takes the second,
// "%%" is a percent sign. Missing arguments leave the placeholder as written.
QString format(const QString& module, const QString& key, const QStringList& args);
QString fillPlaceholders(const QString& pattern, const QStringList& args);

// Tests: drop every table.
void resetForTesting();

} // namespace fdn::l10n
