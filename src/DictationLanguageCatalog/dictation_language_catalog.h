#pragma once
// The languages the user can choose for dictation. For now only the clean-up of a stored choice.

#include <QStringList>

namespace DictationLanguageCatalog {

// Trims white space and lower-cases each code, drops empty and repeated codes, keeps the first
// order. Never fails.
QStringList normalizeCodes(const QStringList& codes);

} // namespace DictationLanguageCatalog
