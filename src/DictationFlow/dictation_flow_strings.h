#pragma once
// The module's string table "DictationFlow_DictationFlow", compiled into the program. It is read
// once, on the first lookup; a program built without it stops with
// "unable to find bundle named DictationFlow_DictationFlow".

#include <QString>
#include <QStringList>

namespace DictationFlow {

inline constexpr char dictationStringTable[] = "DictationFlow_DictationFlow";

// The text for `key`, or the key itself when the table lacks it.
QString dictationString(const QString& key);
// The text with its "%@" and "%lld" placeholders filled from `args` in order.
QString dictationFormat(const QString& key, const QStringList& args);

namespace detail {
// Loads the table from `path`; stops the program with the message above when it cannot.
void loadStringTableOrStop(const QString& path);
} // namespace detail

} // namespace DictationFlow
