#include "Analytics/analytics_service_device_values.h"

#include "Platform/ProcessInfo/process_info_source.h"

#include <QLocale>
#include <QRegularExpression>

#include <cstdlib>

namespace vorela {
namespace {

bool allLetters(const QString& text)
{
    for (const QChar c : text) {
        if (!(c >= QLatin1Char('a') && c <= QLatin1Char('z')) && !(c >= QLatin1Char('A') && c <= QLatin1Char('Z')))
            return false;
    }
    return !text.isEmpty();
}

bool allDigits(const QString& text)
{
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return !text.isEmpty();
}

} // namespace

LocaleIdentifierParts parseLocaleIdentifier(const QString& identifier)
{
    LocaleIdentifierParts parts;
    QString text = identifier;
    // POSIX decorations: "en_US.UTF-8", "de_DE@euro".
    text = text.section(QLatin1Char('@'), 0, 0).section(QLatin1Char('.'), 0, 0);
    const QStringList subtags = text.split(QRegularExpression(QStringLiteral("[-_]")), Qt::SkipEmptyParts);
    int index = 0;
    if (index < subtags.size() && allLetters(subtags[index])
        && (subtags[index].size() == 2 || subtags[index].size() == 3))
        parts.languageCode = subtags[index++].toLower();
    if (!parts.languageCode)
        return parts;
    if (index < subtags.size() && subtags[index].size() == 4 && allLetters(subtags[index])) {
        const QString script = subtags[index++];
        parts.scriptCode = script.left(1).toUpper() + script.mid(1).toLower();
    }
    if (index < subtags.size()) {
        const QString& region = subtags[index];
        if ((region.size() == 2 && allLetters(region)) || (region.size() == 3 && allDigits(region)))
            parts.regionCode = region.toUpper();
    }
    return parts;
}

QString currentLocaleIdentifier()
{
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QString value =
            QString::fromLocal8Bit(qgetenv(variable)).section(QLatin1Char('@'), 0, 0).section(QLatin1Char('.'), 0, 0);
        if (!value.isEmpty())
            return value == QLatin1String("POSIX") ? QStringLiteral("C") : value;
    }
    return QLocale::system().name();
}

AnalyticsDeviceValues readAnalyticsDeviceValues(Platform::ProcessInfoSource& process, const QString& localeIdentifier)
{
    AnalyticsDeviceValues values;
    const Platform::OperatingSystemVersion os = process.operatingSystemVersion();
    values.osVersion = QStringLiteral("%1.%2.%3").arg(os.major).arg(os.minor).arg(os.patch);
    if (!localeIdentifier.isEmpty())
        values.locale = localeIdentifier;
    if (const auto region = parseLocaleIdentifier(localeIdentifier).regionCode)
        values.country = *region;
    QByteArray model = process.hardwareModel();
    if (const qsizetype end = model.indexOf('\0'); end >= 0)
        model.truncate(end);
    if (!model.isEmpty())
        values.deviceModel = QString::fromUtf8(model);
    return values;
}

AnalyticsDeviceValues currentAnalyticsDeviceValues()
{
    return readAnalyticsDeviceValues(Platform::systemProcessInfo(), currentLocaleIdentifier());
}

} // namespace vorela
