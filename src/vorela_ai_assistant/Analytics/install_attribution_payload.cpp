#include "Analytics/install_attribution_payload.h"

#include "Analytics/analytics_service_device_values.h"
#include "Foundation/json.h"

#include <QLocale>

#include <cmath>

namespace vorela {
namespace {

std::optional<QString> nonEmpty(const std::optional<QString>& text)
{
    if (!text || text->isEmpty())
        return std::nullopt;
    return text;
}

qint64 roundedHalfAwayFromZero(double value)
{
    return qint64(std::round(value));
}

void appendKey(QByteArray& out, const char* key)
{
    if (out.size() > 1)
        out += ',';
    fdn::appendJsonString(out, QString::fromLatin1(key));
    out += ':';
}

void appendText(QByteArray& out, const char* key, const QString& value)
{
    appendKey(out, key);
    fdn::appendJsonString(out, value);
}

void appendOptionalText(QByteArray& out, const char* key, const std::optional<QString>& value)
{
    if (value)
        appendText(out, key, *value);
}

void appendInteger(QByteArray& out, const char* key, qint64 value)
{
    appendKey(out, key);
    fdn::appendJsonInteger(out, value);
}

} // namespace

QString osVersionString(const Platform::OperatingSystemVersion& version)
{
    QString text = QString::number(version.major) + QLatin1Char('.') + QString::number(version.minor);
    if (version.patch != 0)
        text += QLatin1Char('.') + QString::number(version.patch);
    return text;
}

QString localeTag(const QString& localeIdentifier)
{
    const LocaleIdentifierParts parts = parseLocaleIdentifier(localeIdentifier);
    QStringList subtags;
    for (const auto& subtag : {parts.languageCode, parts.scriptCode, parts.regionCode}) {
        if (subtag)
            subtags << *subtag;
    }
    if (subtags.isEmpty())
        return QLocale(localeIdentifier).bcp47Name();
    return subtags.join(QLatin1Char('-'));
}

InstallAttributionPayload InstallAttributionPayload::make(const InstallAttributionInputs& inputs,
                                                          std::optional<double> dnsResolveTime,
                                                          const QDateTime& timestamp)
{
    InstallAttributionPayload payload;
    payload.deviceOSVersion = osVersionString(inputs.operatingSystemVersion);
    if (inputs.screenSize) {
        payload.screenWidth = roundedHalfAwayFromZero(inputs.screenSize->width());
        payload.screenHeight = roundedHalfAwayFromZero(inputs.screenSize->height());
    }
    payload.timezone = inputs.timeZoneIdentifier;
    payload.locale = localeTag(inputs.locale);
    payload.timestamp = timestamp;
    payload.cpuCores = inputs.cpuCores;
    payload.appVersion = nonEmpty(inputs.appVersion);
    payload.anonymousUserId = nonEmpty(inputs.vendorId);
    payload.segmentAnonymousId = nonEmpty(inputs.segmentAnonymousId);
    payload.userId = nonEmpty(inputs.userId);
    payload.dnsResolveTime = dnsResolveTime;
    return payload;
}

std::optional<QByteArray> InstallAttributionPayload::encode() const
{
    if (dnsResolveTime && !std::isfinite(*dnsResolveTime))
        return std::nullopt;
    QByteArray out = "{";
    // The configuration service knows the client by these two values: they stay as it expects.
    appendText(out, "appPlatform", QStringLiteral("macos"));
    appendText(out, "deviceFamily", QStringLiteral("macOS"));
    appendText(out, "deviceOSVersion", deviceOSVersion);
    appendInteger(out, "screenWidth", screenWidth);
    appendInteger(out, "screenHeight", screenHeight);
    appendText(out, "timezone", timezone);
    appendText(out, "locale", locale);
    appendText(out, "timestamp", timestamp.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss'Z'")));
    if (cpuCores)
        appendInteger(out, "cpuCores", *cpuCores);
    appendOptionalText(out, "appVersion", appVersion);
    appendOptionalText(out, "anonymousUserId", anonymousUserId);
    appendOptionalText(out, "segmentAnonymousId", segmentAnonymousId);
    appendOptionalText(out, "userId", userId);
    appendKey(out, "dnsResolveTime");
    if (dnsResolveTime)
        fdn::appendJsonDouble(out, *dnsResolveTime);
    else
        out += "null";
    out += '}';
    return out;
}

} // namespace vorela
