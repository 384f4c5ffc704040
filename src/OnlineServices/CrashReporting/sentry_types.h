#pragma once

// The client's items: events (errors, messages, feedback), log entries and transactions, with
// the scope data that decorates them. Plain values; the client turns them into JSON payloads.

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <variant>
#include <vector>

namespace Platform {

enum class SentryLevel { debug, info, warning, error, fatal };
QString sentryLevelName(SentryLevel level);

// 32 lower-case hex digits; the empty id is all zeros (the client captured nothing).
class SentryId
{
public:
    SentryId() = default;
    static SentryId random();
    static SentryId empty() { return SentryId(); }
    bool isEmpty() const { return m_text.isEmpty(); }
    QString text() const { return isEmpty() ? QString(32, QLatin1Char('0')) : m_text; }
    friend bool operator==(const SentryId&, const SentryId&) = default;

private:
    explicit SentryId(QString text) : m_text(std::move(text)) {}
    QString m_text;
};

struct SentryFrame
{
    QString function;
    QString fileName;
    QString module;
    QString package;
    std::optional<bool> inApp;
    quint64 instructionAddress = 0;
};

struct SentryStacktrace
{
    // Oldest call first, the crashing or capturing frame last.
    std::vector<SentryFrame> frames;
};

struct SentryException
{
    QString type;
    QString value;
    QString module;
    std::optional<SentryStacktrace> stacktrace;
};

struct SentryThread
{
    qint64 id = 0;
    QString name;
    bool main = false;
    bool crashed = false;
    bool current = false;
    std::optional<SentryStacktrace> stacktrace;
};

// The platform error object an error capture carries: domain, code and a description.
struct SentryError
{
    QString domain;
    qint64 code = 0;
    QString localizedDescription;

    // "Error Domain=<domain> Code=<code> \"<description>\""
    QString description() const;
};

struct SentryUser
{
    QString userId;
    std::optional<QString> email;
    std::optional<QString> username;
};

struct SentryBreadcrumb
{
    QDateTime timestamp;
    SentryLevel level = SentryLevel::info;
    QString category;
    QString message;
    std::map<QString, QString> data;
};

struct SentryEvent
{
    SentryId eventId;
    QDateTime timestamp;
    SentryLevel level = SentryLevel::error;
    std::optional<QString> message; // the formatted message
    std::optional<SentryError> error;
    // Absent: no exception list at all; present and empty: an empty list.
    std::optional<std::vector<SentryException>> exceptions;
    std::optional<SentryStacktrace> stacktrace;
    std::vector<SentryThread> threads;
    std::map<QString, QString> tags;
    std::map<QString, QJsonValue> extra;
    std::map<QString, QJsonObject> contexts;
    std::optional<SentryUser> user;
    std::vector<SentryBreadcrumb> breadcrumbs;
    QString release;
    QString dist;
    QString environment;
};

// A typed log attribute value: text, integer, double or boolean.
using SentryAttribute = std::variant<QString, qint64, double, bool>;
QString sentryAttributeText(const SentryAttribute& value);

struct SentryLog
{
    QDateTime timestamp;
    SentryLevel level = SentryLevel::info;
    QString body;
    std::map<QString, SentryAttribute> attributes;
};

enum class SentrySpanStatus { ok, internalError, cancelled, deadlineExceeded };
QString sentrySpanStatusName(SentrySpanStatus status);

enum class SentryMeasurementUnit { percent, megabyte };
QString sentryMeasurementUnitName(SentryMeasurementUnit unit);

// What the span hook sees of a finished transaction.
struct SentrySpan
{
    QString traceId;
    QString spanId;
    QString name;
    QString operation;
    std::map<QString, QString> tags;
    std::map<QString, QJsonValue> data;
    std::map<QString, std::pair<double, SentryMeasurementUnit>> measurements;
    SentrySpanStatus status = SentrySpanStatus::ok;
    QDateTime startTimestamp;
    QDateTime endTimestamp;
};

struct SentryFeedback
{
    QString message;
    std::optional<QString> name;
    std::optional<QString> email;
    // 1: collected by the application's own form.
    int source = 1;
    std::optional<SentryId> associatedEventId;
};

} // namespace Platform
