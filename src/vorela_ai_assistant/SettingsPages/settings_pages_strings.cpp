#include "SettingsPages/settings_pages_strings.h"

#include "Foundation/l10n.h"

#include <mutex>

namespace vorela::settings_pages {

namespace {

const QString& tableName()
{
    static const QString name = QStringLiteral("SettingsPages");
    return name;
}

void ensureLoaded()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (!fdn::l10n::loadStrings(tableName(), QStringLiteral(":/SettingsPages/en.json")))
            qFatal("unable to find bundle named SettingsPages");
    });
}

} // namespace

QString settingsString(const QString& key)
{
    ensureLoaded();
    return fdn::l10n::string(tableName(), key);
}

QString settingsFormat(const QString& key, const QStringList& args)
{
    ensureLoaded();
    return fdn::l10n::format(tableName(), key, args);
}

QString settingsStringOr(const QString& key, const QString& fallback)
{
    const QString text = settingsString(key);
    return text == key ? fallback : text;
}

} // namespace vorela::settings_pages
