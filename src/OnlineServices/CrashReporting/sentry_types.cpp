#include "OnlineServices/CrashReporting/sentry_types.h"

#include "Foundation/json.h"

#include <QUuid>

namespace Platform {

QString sentryLevelName(SentryLevel level)
{
    switch (level) {
    case SentryLevel::debug:
        return QStringLiteral("debug");
    case SentryLevel::info:
        return QStringLiteral("info");
    case SentryLevel::warning:
        return QStringLiteral("warning");
    case SentryLevel::error:
        return QStringLiteral("error");
    case SentryLevel::fatal:
        return QStringLiteral("fatal");
    }
    return {};
}

SentryId SentryId::random()
{
    return SentryId(QUuid::createUuid().toString(QUuid::Id128));
}

QString SentryError::description() const
{
    return QStringLiteral("Error Domain=%1 Code=%2 \"%3\"").arg(domain).arg(code).arg(localizedDescription);
}

QString sentryAttributeText(const SentryAttribute& value)
{
    if (const auto* text = std::get_if<QString>(&value))
        return *text;
    if (const auto* integer = std::get_if<qint64>(&value))
        return QString::number(*integer);
    if (const auto* number = std::get_if<double>(&value))
        return fdn::formatJsonDouble(*number);
    return std::get<bool>(value) ? QStringLiteral("true") : QStringLiteral("false");
}

QString sentrySpanStatusName(SentrySpanStatus status)
{
    switch (status) {
    case SentrySpanStatus::ok:
        return QStringLiteral("ok");
    case SentrySpanStatus::internalError:
        return QStringLiteral("internal_error");
    case SentrySpanStatus::cancelled:
        return QStringLiteral("cancelled");
    case SentrySpanStatus::deadlineExceeded:
        return QStringLiteral("deadline_exceeded");
    }
    return {};
}

QString sentryMeasurementUnitName(SentryMeasurementUnit unit)
{
    return unit == SentryMeasurementUnit::percent ? QStringLiteral("percent") : QStringLiteral("megabyte");
}

} // namespace Platform
