#include "HomeFlow/home_flow_strings.h"

#include "Foundation/l10n.h"

#include <QtGlobal>

#include <mutex>

namespace HomeFlow {

namespace {

const QString& tableName()
{
    static const QString name = QString::fromLatin1(homeStringTable);
    return name;
}

void ensureLoaded()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (!fdn::l10n::loadStrings(tableName(), QStringLiteral(":/HomeFlow_HomeFlow/en.json")))
            qFatal("unable to find bundle named HomeFlow_HomeFlow");
    });
}

} // namespace

QString homeString(const QString& key)
{
    ensureLoaded();
    return fdn::l10n::string(tableName(), key);
}

QString homeFormat(const QString& key, const QStringList& args)
{
    ensureLoaded();
    return fdn::l10n::format(tableName(), key, args);
}

} // namespace HomeFlow
