#include "Foundation/l10n.h"

#include "Foundation/json.h"

#include <QFile>
#include <QRegularExpression>

#include <mutex>

namespace fdn::l10n {

namespace {

struct Tables
{
    std::mutex mutex;
    QHash<QString, QHash<QString, QString>> modules;
};

Tables& tables()
{
    static auto* t = new Tables();
    return *t;
}

} // namespace

void registerStrings(const QString& module, const QHash<QString, QString>& strings)
{
    auto& t = tables();
    std::lock_guard lock(t.mutex);
    auto& table = t.modules[module];
    for (auto it = strings.begin(); it != strings.end(); ++it)
        table.insert(it.key(), it.value());
}

bool loadStrings(const QString& module, const QString& jsonPath)
{
    QFile file(jsonPath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const auto value = parseJson(file.readAll());
    if (!value || !value->isObject())
        return false;
    QHash<QString, QString> strings;
    const QJsonObject object = value->toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it.value().isString())
            return false;
        strings.insert(it.key(), it.value().toString());
    }
    registerStrings(module, strings);
    return true;
}

QString string(const QString& module, const QString& key)
{
    auto& t = tables();
    std::lock_guard lock(t.mutex);
    const auto table = t.modules.constFind(module);
    if (table == t.modules.constEnd())
        return key;
    return table->value(key, key);
}

QString fillPlaceholders(const QString& pattern, const QStringList& args)
{
    static const QRegularExpression placeholder(
        QStringLiteral("%(?:(\\d+)\\$)?[-+ 0#]*\\d*(?:\\.\\d+)?(@|d|i|u|f|s|ld|lld|lu|llu|%)"));
    QString out;
    qsizetype last = 0;
    qsizetype next = 0;
    auto it = placeholder.globalMatch(pattern);
    while (it.hasNext()) {
        const auto match = it.next();
        out += QStringView(pattern).mid(last, match.capturedStart() - last);
        last = match.capturedEnd();
        if (match.captured(2) == QLatin1String("%")) {
            out += QLatin1Char('%');
            continue;
        }
        const qsizetype index = match.captured(1).isEmpty() ? next++ : match.captured(1).toLongLong() - 1;
        if (index >= 0 && index < args.size())
            out += args.at(index);
        else
            out += match.captured(0);
    }
    out += QStringView(pattern).mid(last);
    return out;
}

QString format(const QString& module, const QString& key, const QStringList& args)
{
    return fillPlaceholders(string(module, key), args);
}

void resetForTesting()
{
    auto& t = tables();
    std::lock_guard lock(t.mutex);
    t.modules.clear();
}

} // namespace fdn::l10n
