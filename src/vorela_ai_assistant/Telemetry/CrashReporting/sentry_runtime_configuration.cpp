#include "Telemetry/CrashReporting/sentry_runtime_configuration.h"

#include "Foundation/user_defaults.h"

#include <QUrl>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <locale.h>

namespace vorela {

namespace {

using Source = SentryRuntimeConfiguration::ConfigurationSource;

// Trimmed text; empty and unexpanded build placeholders count as absent.
std::optional<QString> readText(const QJsonValue& value)
{
    if (!value.isString())
        return std::nullopt;
    const QString text = value.toString().trimmed();
    if (text.isEmpty() || text.startsWith(QStringLiteral("$(")))
        return std::nullopt;
    return text;
}

std::optional<bool> readBool(const QJsonValue& value)
{
    if (value.isBool())
        return value.toBool();
    if (value.isDouble())
        return value.toDouble() != 0;
    if (!value.isString())
        return std::nullopt;
    const QString text = value.toString().trimmed().toLower();
    if (text == u"1" || text == u"true" || text == u"yes")
        return true;
    if (text == u"0" || text == u"false" || text == u"no")
        return false;
    return std::nullopt;
}

// The whole text as a floating-point number in the POSIX locale, nothing left over.
std::optional<double> parsePosixDouble(const QString& text)
{
    const QByteArray bytes = text.toLatin1();
    if (bytes.isEmpty() || text.size() != bytes.size())
        return std::nullopt;
    static const locale_t posix = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    char* end = nullptr;
    errno = 0;
    const double value = strtod_l(bytes.constData(), &end, posix);
    if (end != bytes.constData() + bytes.size() || errno == ERANGE)
        return std::nullopt;
    // strtod also reads hexadecimal, "inf" and "nan", which are not decimal numbers.
    for (const char c : bytes) {
        if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '+' || c == '-' || c == 'e' || c == 'E'))
            return std::nullopt;
    }
    return value;
}

std::optional<double> readNumber(const QJsonValue& value)
{
    if (value.isDouble())
        return value.toDouble();
    if (const auto text = readText(value))
        return parsePosixDouble(*text);
    return std::nullopt;
}

std::optional<double> readPositive(const QJsonValue& value)
{
    const auto number = readNumber(value);
    return number && *number > 0 ? number : std::nullopt;
}

std::optional<double> readRate(const QJsonValue& value)
{
    const auto number = readNumber(value);
    return number && *number >= 0 && *number <= 1 ? number : std::nullopt;
}

std::optional<SentryOperationalLogLevel> readLevel(const QJsonValue& value)
{
    const auto text = readText(value);
    return text ? fromRawValue<SentryOperationalLogLevel>(text->toLower()) : std::nullopt;
}

std::optional<bool> readRemoteSwitch(const QJsonValue& value)
{
    const auto text = readText(value);
    if (!text)
        return std::nullopt;
    const QString lowered = text->toLower();
    if (lowered == u"enabled")
        return true;
    if (lowered == u"disabled")
        return false;
    return std::nullopt;
}

std::optional<QStringList> readPrefixList(const QJsonValue& value)
{
    const auto text = readText(value);
    if (!text)
        return std::nullopt;
    QStringList prefixes;
    for (const QString& piece : text->split(QLatin1Char(','))) {
        if (const QString trimmed = piece.trimmed(); !trimmed.isEmpty())
            prefixes.append(trimmed);
    }
    return prefixes.isEmpty() ? std::nullopt : std::optional(prefixes);
}

std::optional<QStringList> readRemotePrefixList(const std::optional<QStringList>& list)
{
    if (!list)
        return std::nullopt;
    QStringList prefixes;
    for (const QString& element : *list) {
        const QString trimmed = element.trimmed();
        if (!trimmed.isEmpty() && !trimmed.startsWith(QStringLiteral("$(")))
            prefixes.append(trimmed);
    }
    return prefixes.isEmpty() ? std::nullopt : std::optional(prefixes);
}

std::optional<QString> readDsn(const QJsonValue& value)
{
    const auto text = readText(value);
    if (!text)
        return std::nullopt;
    const QUrl url(*text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        return std::nullopt;
    const QStringList components = url.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (components.isEmpty())
        return std::nullopt;
    return text;
}

QJsonValue optionalText(const std::optional<QString>& text)
{
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Undefined);
}

} // namespace

SentryRuntimeConfiguration SentryRuntimeConfiguration::resolve(
    const PropertyList& propertyList, const Environment& environment, const fdn::UserDefaults& userDefaults,
    std::optional<double> remoteTracesSampleRate, std::optional<QString> remoteLogsEnabled,
    std::optional<QString> remoteLogsMinLevel, std::optional<QStringList> remoteLogDropPrefixes)
{
    const auto plist = [&](const char* key) { return propertyList.value(QLatin1String(key)); };
    const auto env = [&](const char* key) {
        const auto found = environment.constFind(QLatin1String(key));
        return found == environment.constEnd() ? QJsonValue(QJsonValue::Undefined) : QJsonValue(*found);
    };

    SentryRuntimeConfiguration config;
    const QString buildEnvironment = readText(plist("APP_ENVIRONMENT")).value_or(QStringLiteral("production"));
    const bool overrides = buildEnvironment != QStringLiteral("production");
    config.allowsRuntimeOverrides = overrides;

    if (!overrides) {
        config.dsn = readDsn(plist("SENTRY_DSN"));
        config.environment = buildEnvironment;
    } else {
        config.dsn = readDsn(env("VORELA_SENTRY_DSN_OVERRIDE"));
        if (!config.dsn) {
            const auto stored = userDefaults.object(QStringLiteral("com.vorela.sentry.dsnOverride"));
            config.dsn = readDsn(stored.value_or(QJsonValue(QJsonValue::Undefined)));
        }
        if (!config.dsn)
            config.dsn = readDsn(plist("SENTRY_DSN"));
        config.environment = readText(env("VORELA_SENTRY_ENVIRONMENT_OVERRIDE")).value_or(buildEnvironment);
    }

    if (const auto value = overrides ? readBool(env("VORELA_SENTRY_ENABLE_LOGS")) : std::nullopt) {
        config.logsEnabled = *value;
        config.logsEnabledSource = Source::runtimeOverride;
    } else if (const auto remote = readRemoteSwitch(optionalText(remoteLogsEnabled))) {
        config.logsEnabled = *remote;
        config.logsEnabledSource = Source::growthBookCache;
    } else if (const auto build = readBool(plist("SENTRY_ENABLE_LOGS"))) {
        config.logsEnabled = *build;
        config.logsEnabledSource = Source::xcconfigDefault;
    }

    if (overrides) {
        if (const auto value = readBool(env("VORELA_SENTRY_DEBUG"))) {
            config.debugEnabled = *value;
        } else {
            const auto stored = userDefaults.object(QStringLiteral("com.vorela.sentry.debug"));
            config.debugEnabled = stored && stored->isBool() && stored->toBool();
        }
    }

    // A runtime override when allowed, else the build value, else the fallback.
    const auto overridableBool = [&](const char* envKey, const char* plistKey, bool fallback) {
        if (overrides) {
            if (const auto value = readBool(env(envKey)))
                return *value;
        }
        return readBool(plist(plistKey)).value_or(fallback);
    };
    config.crashHandlerEnabled = overridableBool("VORELA_SENTRY_ENABLE_CRASH_HANDLER", "SENTRY_ENABLE_CRASH_HANDLER",
                                                 false);
    config.autoSessionTrackingEnabled = readBool(plist("SENTRY_ENABLE_AUTO_SESSION_TRACKING")).value_or(true);
    config.appHangTrackingEnabled = overridableBool("VORELA_SENTRY_ENABLE_APP_HANG_TRACKING",
                                                    "SENTRY_ENABLE_APP_HANG_TRACKING", true);
    std::optional<double> timeout = overrides ? readPositive(env("VORELA_SENTRY_APP_HANG_TIMEOUT_INTERVAL"))
                                              : std::nullopt;
    config.appHangTimeoutInterval = timeout ? *timeout
                                            : readPositive(plist("SENTRY_APP_HANG_TIMEOUT_INTERVAL")).value_or(5.0);
    config.dropSystemOnlyNonFatalAppHangs = overridableBool("VORELA_SENTRY_DROP_SYSTEM_ONLY_APP_HANGS",
                                                            "SENTRY_DROP_SYSTEM_ONLY_APP_HANGS", false);

    double rate = 0;
    if (const auto value = overrides ? readRate(env("VORELA_SENTRY_TRACES_SAMPLE_RATE")) : std::nullopt) {
        rate = *value;
        config.tracesSampleRateSource = Source::runtimeOverride;
    } else if (const auto remote = remoteTracesSampleRate ? readRate(QJsonValue(*remoteTracesSampleRate))
                                                          : std::nullopt) {
        rate = *remote;
        config.tracesSampleRateSource = Source::growthBookCache;
    } else if (const auto build = readRate(plist("SENTRY_TRACES_SAMPLE_RATE"))) {
        rate = *build;
        config.tracesSampleRateSource = Source::xcconfigDefault;
    }
    const double cap = buildEnvironment == QStringLiteral("production") ? 0.05 : 0.25;
    config.tracesSampleRate = std::min(rate, cap);
    config.tracesSampleRateCapApplied = rate > cap;

    if (const auto value = overrides ? readLevel(env("VORELA_SENTRY_LOGS_MIN_LEVEL")) : std::nullopt) {
        config.logsMinLevel = value;
        config.logsMinLevelSource = Source::runtimeOverride;
    } else if (const auto remote = readLevel(optionalText(remoteLogsMinLevel))) {
        config.logsMinLevel = remote;
        config.logsMinLevelSource = Source::growthBookCache;
    }

    if (const auto value = overrides ? readPrefixList(env("VORELA_SENTRY_LOG_DROP_PREFIXES")) : std::nullopt) {
        config.logDropPrefixes = *value;
        config.logDropPrefixesSource = Source::runtimeOverride;
    } else if (const auto remote = readRemotePrefixList(remoteLogDropPrefixes)) {
        config.logDropPrefixes = *remote;
        config.logDropPrefixesSource = Source::growthBookCache;
    }
    return config;
}

} // namespace vorela
