#pragma once
// ICU's own names of language and region codes in a display locale, without substitutes: none
// where ICU would fall back to the code or to another locale's data.

#include <QString>

#include <optional>

namespace vms {

std::optional<QString> languageNameIn(const QString& displayLocale, const QString& languageCode);
std::optional<QString> regionNameIn(const QString& displayLocale, const QString& regionCode);

} // namespace vms
