#include "DictationFlow/dictation_flow_strings.h"

#include "Foundation/l10n.h"

#include <QtGlobal>

#include <mutex>

namespace DictationFlow {

namespace {

const QString& tableName()
{
    static const QString name = QString::fromLatin1(dictationStringTable);
    return name;
}

void ensureLoaded()
{
    static std::once_flag once;
    std::call_once(once,
                   [] { detail::loadStringTableOrStop(QStringLiteral(":/DictationFlow_DictationFlow/en.json")); });
}

} // namespace

void detail::loadStringTableOrStop(const QString& path)
{
    if (!fdn::l10n::loadStrings(tableName(), path))
        qFatal("unable to find bundle named DictationFlow_DictationFlow");
}

QString dictationString(const QString& key)
{
    ensureLoaded();
    return fdn::l10n::string(tableName(), key);
}

QString dictationFormat(const QString& key, const QStringList& args)
{
    ensureLoaded();
    return fdn::l10n::format(tableName(), key, args);
}

} // namespace DictationFlow
