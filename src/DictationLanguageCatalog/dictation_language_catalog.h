#pragma once
// The languages the user can choose for dictation: the fixed list, its lookups and search, and
// the clean-up of a stored choice. No state; usable from any thread.

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace DictationLanguageCatalog {

struct DictationLanguageOption
{
    QString code;
    QString name; // in English
    QString nativeName; // in the language itself

    friend bool operator==(const DictationLanguageOption&, const DictationLanguageOption&) = default;
};

// The five main languages first, then the rest by English name. Built once.
const std::vector<DictationLanguageOption>& allOptions();

// Localized on every read.
QString autoDetectLabel();

// Whether the auto-detect entry belongs in the results of `query`.
bool matchesAutoDetect(const QString& query);
// The options to list for `query`, in catalogue order; the codes are not searched.
std::vector<DictationLanguageOption> search(const QString& query);

// Exact code equality: callers normalize first.
std::optional<DictationLanguageOption> option(const QString& code);
// The given codes that have an option, in the given order, repeats kept.
QStringList options(const QStringList& codes);

// Trims white space and lower-cases each code, drops empty and repeated codes, keeps the first
// order. Never fails.
QStringList normalizeCodes(const QStringList& codes);

// Case-, diacritic- and width-insensitive containment without a locale.
bool foldedContains(const QString& text, const QString& query);

} // namespace DictationLanguageCatalog
