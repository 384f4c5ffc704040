#pragma once

// The values every telemetry signal is built from: names and keys, attribute values, the
// closed vocabularies (route, privacy, cardinality, severity, feature area) and the event.

#include "Telemetry/raw_value_names.h"

#include <QDateTime>
#include <QHashFunctions>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <compare>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <type_traits>
#include <variant>

namespace vorela {

// A text with a meaning of its own; any text is accepted, equality is exact.
template<typename Tag>
struct TelemetryText
{
    QString rawValue;

    TelemetryText() = default;
    TelemetryText(QString text) : rawValue(std::move(text)) {}
    TelemetryText(const char* text) : rawValue(QString::fromUtf8(text)) {}

    friend bool operator==(const TelemetryText&, const TelemetryText&) = default;
    friend bool operator<(const TelemetryText& a, const TelemetryText& b) { return a.rawValue < b.rawValue; }
    friend size_t qHash(const TelemetryText& t, size_t seed = 0) { return qHash(t.rawValue, seed); }
};

using TelemetryEventName = TelemetryText<struct TelemetryEventNameTag>;
using TelemetryMetricName = TelemetryText<struct TelemetryMetricNameTag>;
using TelemetryAttributeKey = TelemetryText<struct TelemetryAttributeKeyTag>;

enum class TelemetryRoute { cloudSignal, localDiagnostic, supportBundleOnly, drop };
enum class TelemetryPrivacyClass { none, operational, sensitive, restricted, prohibited };
enum class TelemetryCardinality { low, medium, high, unbounded };
// Declared lowest to highest, so the built-in comparison is the severity order.
enum class TelemetrySeverity { debug, info, warning, error, fatal };
enum class TelemetryFeatureArea {
    app,
    auth,
    onboarding,
    permissions,
    dictation,
    textInsertion,
    tts,
    stt,
    grammarPolishing,
    models,
    screenshotOCR,
    shortcuts,
    subtitles,
    miniPlayer,
    browserHighlighting,
    network,
    performance,
    support
};

constexpr std::array<std::string_view, 4> fdnRawValues(const TelemetryRoute*)
{
    return {"cloudSignal", "localDiagnostic", "supportBundleOnly", "drop"};
}
constexpr std::array<std::string_view, 5> fdnRawValues(const TelemetryPrivacyClass*)
{
    return {"none", "operational", "sensitive", "restricted", "prohibited"};
}
constexpr std::array<std::string_view, 4> fdnRawValues(const TelemetryCardinality*)
{
    return {"low", "medium", "high", "unbounded"};
}
constexpr std::array<std::string_view, 5> fdnRawValues(const TelemetrySeverity*)
{
    return {"debug", "info", "warning", "error", "fatal"};
}
constexpr std::array<std::string_view, 18> fdnRawValues(const TelemetryFeatureArea*)
{
    return {"app",       "auth",       "onboarding",          "permissions", "dictation",     "textInsertion",
            "tts",       "stt",        "grammarPolishing",    "models",      "screenshotOCR", "shortcuts",
            "subtitles", "miniPlayer", "browserHighlighting", "network",     "performance",   "support"};
}

// One attribute value. Cases in order: string, int, double, bool, date, stringArray.
class TelemetryValue
{
public:
    enum class Case { string, int_, double_, bool_, date, stringArray };
    using Storage = std::variant<QString, qint64, double, bool, QDateTime, QStringList>;

    TelemetryValue() : m_storage(QString()) {}
    TelemetryValue(QString text) : m_storage(std::move(text)) {}
    TelemetryValue(const char* text) : m_storage(QString::fromUtf8(text)) {}
    template<typename I>
    requires(std::is_integral_v<I> && !std::is_same_v<I, bool> && !std::is_same_v<I, char>) TelemetryValue(I number)
        : m_storage(qint64(number))
    {
    }
    TelemetryValue(double number) : m_storage(number) {}
    TelemetryValue(bool flag) : m_storage(flag) {}
    TelemetryValue(QDateTime instant) : m_storage(std::move(instant)) {}
    TelemetryValue(QStringList texts) : m_storage(std::move(texts)) {}

    Case valueCase() const { return static_cast<Case>(m_storage.index()); }
    // The case name as written in JSON ("string", "int", ... "stringArray").
    QString caseName() const;

    const QString* string() const { return std::get_if<QString>(&m_storage); }
    const qint64* integer() const { return std::get_if<qint64>(&m_storage); }
    const double* floating() const { return std::get_if<double>(&m_storage); }
    const bool* boolean() const { return std::get_if<bool>(&m_storage); }
    const QDateTime* date() const { return std::get_if<QDateTime>(&m_storage); }
    const QStringList* stringArray() const { return std::get_if<QStringList>(&m_storage); }
    const Storage& storage() const { return m_storage; }

    // The text form used by the log sink and the crash-reporting service.
    QString description() const;

    // Same case and equal payloads; doubles compare as floating point (NaN never equal).
    friend bool operator==(const TelemetryValue& a, const TelemetryValue& b) { return a.m_storage == b.m_storage; }

private:
    Storage m_storage;
};

using TelemetryAttributes = std::map<TelemetryAttributeKey, TelemetryValue>;

// The telemetry date text: ISO 8601 in UTC, whole seconds, "Z" (2025-01-31T09:05:07Z).
QString telemetryDateText(const QDateTime& instant);

// The shortest decimal text that reads back as the same double, always with a fractional part
// or an exponent ("3.0", "0.25", "1e-05", "1e+16").
QString shortestDoubleText(double value);

// Size class of a text, counted in user-perceived characters: "0", "1_128", "129_512",
// "513_2048" or "2049_plus".
QString textLengthBucket(const QString& text);

// Number of user-perceived characters (grapheme clusters) of a text.
qsizetype userPerceivedLength(const QString& text);
// The first `count` user-perceived characters of a text.
QString userPerceivedPrefix(const QString& text, qsizetype count);

class TelemetryEvent
{
public:
    // The timestamp is the moment of construction.
    TelemetryEvent(TelemetryEventName name, TelemetrySeverity severity, TelemetryRoute routeHint,
                   TelemetryPrivacyClass privacyClass, TelemetryCardinality cardinality,
                   TelemetryFeatureArea featureArea, std::optional<QUuid> sessionId, TelemetryAttributes attributes);

    const TelemetryEventName& name() const { return m_name; }
    const QDateTime& timestamp() const { return m_timestamp; }
    TelemetrySeverity severity() const { return m_severity; }
    TelemetryRoute routeHint() const { return m_routeHint; }
    TelemetryPrivacyClass privacyClass() const { return m_privacyClass; }
    TelemetryCardinality cardinality() const { return m_cardinality; }
    TelemetryFeatureArea featureArea() const { return m_featureArea; }
    const std::optional<QUuid>& sessionId() const { return m_sessionId; }
    const TelemetryAttributes& attributes() const { return m_attributes; }

private:
    TelemetryEventName m_name;
    QDateTime m_timestamp;
    TelemetrySeverity m_severity;
    TelemetryRoute m_routeHint;
    TelemetryPrivacyClass m_privacyClass;
    TelemetryCardinality m_cardinality;
    TelemetryFeatureArea m_featureArea;
    std::optional<QUuid> m_sessionId;
    TelemetryAttributes m_attributes;
};

} // namespace vorela

// {"<case>":{"_0":<payload>}}; dates as the coder's date strategy writes instants.
template<>
struct fdn::JsonCoding<vorela::TelemetryValue>
{
    static QJsonValue encode(const vorela::TelemetryValue& value, const JsonEncoder& encoder);
    static vorela::TelemetryValue decode(const QJsonValue& value, const JsonDecoder& decoder);
};

template<typename Tag>
struct fdn::JsonCoding<vorela::TelemetryText<Tag>>
{
    static QJsonValue encode(const vorela::TelemetryText<Tag>& value, const JsonEncoder&) { return value.rawValue; }
    static vorela::TelemetryText<Tag> decode(const QJsonValue& value, const JsonDecoder& decoder)
    {
        return vorela::TelemetryText<Tag>(JsonCoding<QString>::decode(value, decoder));
    }
};

template<typename Tag>
struct std::hash<vorela::TelemetryText<Tag>>
{
    size_t operator()(const vorela::TelemetryText<Tag>& t) const noexcept { return qHash(t.rawValue); }
};
