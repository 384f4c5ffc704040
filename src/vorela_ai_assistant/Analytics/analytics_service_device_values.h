#pragma once

// What product analytics says about the machine in every event: operating-system version,
// locale, country and hardware model; and how locale identifiers are read.

#include <QString>

#include <optional>

namespace Platform {
class ProcessInfoSource;
}

namespace vorela {

struct AnalyticsDeviceValues
{
    QString osVersion = QStringLiteral("unknown");
    QString locale = QStringLiteral("unknown");
    QString country = QStringLiteral("unknown");
    QString deviceModel = QStringLiteral("unknown");

    friend bool operator==(const AnalyticsDeviceValues&, const AnalyticsDeviceValues&) = default;
};

// The parts of a locale identifier such as "zh_Hans_CN" or "en-US"; each only when present.
struct LocaleIdentifierParts
{
    std::optional<QString> languageCode;
    std::optional<QString> scriptCode;
    std::optional<QString> regionCode;

    friend bool operator==(const LocaleIdentifierParts&, const LocaleIdentifierParts&) = default;
};

LocaleIdentifierParts parseLocaleIdentifier(const QString& identifier);

// The user's locale as an identifier ("en_US"): from LC_ALL, LC_MESSAGES or LANG (encoding and
// modifier removed), else from Qt's system locale.
QString currentLocaleIdentifier();

// "major.minor.patch" of the system, the locale identifier, its region ("unknown" without one)
// and the hardware model ("unknown" when the system names none; text up to the first zero byte).
AnalyticsDeviceValues readAnalyticsDeviceValues(Platform::ProcessInfoSource& process, const QString& localeIdentifier);
AnalyticsDeviceValues currentAnalyticsDeviceValues();

} // namespace vorela
