#pragma once

// The install attribution report: the raw values of this launch, the signals that exempt an
// installation, and the JSON body built from them.

#include "Platform/ProcessInfo/process_info_source.h"

#include <QByteArray>
#include <QDateTime>
#include <QSizeF>
#include <QString>

#include <optional>

namespace vorela {

struct InstallAttributionInputs
{
    Platform::OperatingSystemVersion operatingSystemVersion;
    // Of the main screen, in device-independent pixels; none without a screen.
    std::optional<QSizeF> screenSize;
    int cpuCores = 0;
    QString timeZoneIdentifier;
    // The locale's identifier ("en_US", "zh_Hans_CN").
    QString locale;
    std::optional<QString> appVersion;
    std::optional<QString> vendorId;
    std::optional<QString> segmentAnonymousId;
    std::optional<QString> userId;
};

struct InstallAttributionGrandfatherSignals
{
    bool hasSignedInUser = false;
    bool onboardingCompleted = false;

    friend bool operator==(const InstallAttributionGrandfatherSignals&,
                           const InstallAttributionGrandfatherSignals&) = default;
};

struct InstallAttributionLaunchContext
{
    InstallAttributionGrandfatherSignals signals;
    InstallAttributionInputs inputs;
};

struct InstallAttributionPayload
{
    QString deviceOSVersion;
    qint64 screenWidth = 0;
    qint64 screenHeight = 0;
    QString timezone;
    QString locale;
    QDateTime timestamp;
    std::optional<int> cpuCores;
    std::optional<QString> appVersion;
    std::optional<QString> anonymousUserId;
    std::optional<QString> segmentAnonymousId;
    std::optional<QString> userId;
    std::optional<double> dnsResolveTime;

    static InstallAttributionPayload make(const InstallAttributionInputs& inputs, std::optional<double> dnsResolveTime,
                                          const QDateTime& timestamp);

    // The JSON body; none when a value has no JSON form (a DNS time that is not a finite number).
    std::optional<QByteArray> encode() const;

    friend bool operator==(const InstallAttributionPayload&, const InstallAttributionPayload&) = default;
};

// "14.5" for 14.5.0, "14.5.1" for 14.5.1.
QString osVersionString(const Platform::OperatingSystemVersion& version);
// Language, script and region joined by "-" ("en-US", "zh-Hans-CN"); the BCP 47 name when the
// identifier has none of them.
QString localeTag(const QString& localeIdentifier);

} // namespace vorela
