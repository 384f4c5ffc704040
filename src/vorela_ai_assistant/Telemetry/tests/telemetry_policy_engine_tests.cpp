#include "Telemetry/telemetry_policy_engine.h"

#include <gtest/gtest.h>

namespace vorela {
namespace {

TelemetryRecord record(TelemetryRoute hint = TelemetryRoute::cloudSignal,
                       TelemetryPrivacyClass privacy = TelemetryPrivacyClass::none,
                       TelemetryCardinality cardinality = TelemetryCardinality::low,
                       TelemetrySeverity severity = TelemetrySeverity::warning,
                       TelemetryRecord::Kind kind = TelemetryRecord::Kind::event,
                       QString name = QStringLiteral("dictation.failed"), TelemetryAttributes attributes = {})
{
    TelemetryRecord r;
    r.id = QUuid::createUuid();
    r.kind = kind;
    r.name = std::move(name);
    r.timestamp = QDateTime::currentDateTimeUtc();
    r.severity = severity;
    r.routeHint = hint;
    r.privacyClass = privacy;
    r.cardinality = cardinality;
    r.attributes = std::move(attributes);
    return r;
}

std::vector<TelemetryRoute> routesOf(const TelemetryRoutingDecision& decision)
{
    std::vector<TelemetryRoute> routes;
    for (const auto& pair : decision.routes)
        routes.push_back(pair.first);
    return routes;
}

using R = TelemetryRoute;
using P = TelemetryPrivacyClass;
using C = TelemetryCardinality;
using S = TelemetrySeverity;
using K = TelemetryRecord::Kind;

TEST(TelemetryPolicyEngineTest, RoutingTable)
{
    const DefaultTelemetryPolicyEngine engine;
    const struct
    {
        const char* label;
        TelemetryRecord input;
        std::vector<R> routes;
        std::optional<QString> reason;
    } cases[] = {
        {"prohibited event", record(R::cloudSignal, P::prohibited), {}, "prohibited privacy class"},
        {"prohibited breadcrumb",
         record(R::localDiagnostic, P::prohibited, C::low, S::info, K::breadcrumb),
         {},
         "prohibited privacy class"},
        {"restricted with drop hint", record(R::drop, P::restricted), {R::localDiagnostic}, "restricted - local only"},
        {"drop hint", record(R::drop), {}, "caller requested drop"},
        {"breadcrumb to cloud",
         record(R::cloudSignal, P::none, C::low, S::info, K::breadcrumb),
         {R::supportBundleOnly},
         std::nullopt},
        {"breadcrumb dropped", record(R::drop, P::none, C::low, S::info, K::breadcrumb), {}, "caller requested drop"},
        {"local hint", record(R::localDiagnostic, P::none, C::unbounded), {R::localDiagnostic}, std::nullopt},
        {"support hint", record(R::supportBundleOnly), {R::supportBundleOnly}, std::nullopt},
        {"sensitive warning", record(R::cloudSignal, P::sensitive), {R::cloudSignal, R::localDiagnostic}, std::nullopt},
        {"operational warning",
         record(R::cloudSignal, P::operational),
         {R::cloudSignal, R::localDiagnostic},
         std::nullopt},
        {"medium cardinality",
         record(R::cloudSignal, P::none, C::medium),
         {R::cloudSignal, R::localDiagnostic},
         std::nullopt},
        {"high cardinality",
         record(R::cloudSignal, P::none, C::high),
         {R::localDiagnostic},
         "high cardinality - local only"},
        {"unbounded cardinality",
         record(R::cloudSignal, P::none, C::unbounded),
         {R::localDiagnostic},
         "unbounded cardinality - local only"},
        {"budget name at info",
         record(R::cloudSignal, P::none, C::low, S::info, K::event, "network.status.changed"),
         {R::localDiagnostic},
         "remote log budget - local only"},
        {"budget name at debug",
         record(R::cloudSignal, P::none, C::low, S::debug, K::event, "shortcut.captured"),
         {R::localDiagnostic},
         "remote log budget - local only"},
        {"budget name at warning",
         record(R::cloudSignal, P::none, C::low, S::warning, K::event, "network.status.changed"),
         {R::cloudSignal, R::localDiagnostic},
         std::nullopt},
        {"budget name with diagnostic key",
         record(R::cloudSignal, P::none, C::low, S::info, K::event, "network.status.changed", {{"error.type", "x"}}),
         {R::cloudSignal, R::localDiagnostic},
         std::nullopt},
        {"budget name in other case",
         record(R::cloudSignal, P::none, C::low, S::info, K::event, "Network.status.changed"),
         {R::cloudSignal, R::localDiagnostic},
         std::nullopt},
        {"metric",
         record(R::cloudSignal, P::none, C::low, S::info, K::metric, "tts.chunks"),
         {R::cloudSignal, R::localDiagnostic},
         std::nullopt},
    };
    for (const auto& c : cases) {
        const TelemetryRoutingDecision decision = engine.route(c.input);
        EXPECT_EQ(routesOf(decision), c.routes) << c.label;
        EXPECT_EQ(decision.reason, c.reason) << c.label;
        for (const auto& [route, routed] : decision.routes) {
            EXPECT_EQ(routed.id, c.input.id) << c.label;
            if (route != R::cloudSignal) {
                EXPECT_EQ(routed, c.input) << c.label;
            }
        }
    }
}

TEST(TelemetryPolicyEngineTest, CloudCopyRemovesExcludedKeysOnly)
{
    const TelemetryAttributes attributes{
        {"transcript", "hello"},    {"audio.duration_ms", 120},
        {"audio_duration_ms", 3},   {"operation.id", "op"},
        {"model.error_id", "m"},    {"flow.stage", "insert"},
        {"app_version", "1.2"},     {"screenshot_size", 1},
        {"file_path", "/home/u/x"}, {"dictation.audio_input_device_sample_rate", 48000}};
    const TelemetryRecord input = record(R::cloudSignal, P::none, C::low, S::warning, K::event, "x", attributes);
    const auto decision = DefaultTelemetryPolicyEngine().route(input);
    ASSERT_EQ(decision.routes.size(), 2u);
    const TelemetryRecord& copy = decision.routes[0].second;
    std::vector<QString> keys;
    for (const auto& entry : copy.attributes)
        keys.push_back(entry.first.rawValue);
    EXPECT_EQ(keys, (std::vector<QString>{"app_version", "dictation.audio_input_device_sample_rate", "flow.stage"}));
    EXPECT_EQ(decision.routes[1].second.attributes.size(), attributes.size());
    EXPECT_EQ(copy.name, input.name);
    EXPECT_EQ(copy.timestamp, input.timestamp);
}

TEST(TelemetryPolicyEngineTest, CloudCopyKeepsDiagnosticKeysThenFirstOthersInKeyOrder)
{
    TelemetryAttributes attributes{{"tts.failure_stage", "synth"}, {"error.type", "io"}};
    for (int i = 0; i < 28; ++i)
        attributes.emplace(QStringLiteral("key.%1").arg(i, 2, 10, QLatin1Char('0')), i);
    const TelemetryRecord copy = DefaultTelemetryPolicyEngine::cloudCopy(
        record(R::cloudSignal, P::none, C::low, S::info, K::event, "x", attributes));
    ASSERT_EQ(copy.attributes.size(), 20u);
    EXPECT_TRUE(copy.attributes.count("error.type"));
    EXPECT_TRUE(copy.attributes.count("tts.failure_stage"));
    for (int i = 0; i < 18; ++i)
        EXPECT_TRUE(copy.attributes.count(QStringLiteral("key.%1").arg(i, 2, 10, QLatin1Char('0')))) << i;
    EXPECT_FALSE(copy.attributes.count("key.18"));
}

TEST(TelemetryPolicyEngineTest, CloudCopyOfARecordWithNothingToCutIsTheRecord)
{
    const TelemetryRecord input = record(R::cloudSignal, P::none, C::low, S::info, K::event, "x",
                                         {{"flow.stage", "start"}, {"app_version", "1.0"}, {"count", 3}});
    EXPECT_EQ(DefaultTelemetryPolicyEngine::cloudCopy(input), input);
}

TEST(TelemetryPolicyEngineTest, CloudCopyOrdersKeysByCodePointNotUtf16Unit)
{
    // U+FF5E sorts before U+1F600 by code point, after it by UTF-16 unit; only 20 are kept.
    const QString belowSurrogates = QStringLiteral("z") + QChar(0xFF5E);
    const QString astral = QStringLiteral("z") + QString::fromUtf8("\U0001F600");
    TelemetryAttributes attributes{{TelemetryAttributeKey(belowSurrogates), 1}, {TelemetryAttributeKey(astral), 2}};
    for (int i = 0; i < 19; ++i)
        attributes.emplace(QStringLiteral("a.%1").arg(i, 2, 10, QLatin1Char('0')), i);
    const TelemetryRecord copy = DefaultTelemetryPolicyEngine::cloudCopy(
        record(R::cloudSignal, P::none, C::low, S::info, K::event, "x", attributes));
    ASSERT_EQ(copy.attributes.size(), 20u);
    EXPECT_TRUE(copy.attributes.count(TelemetryAttributeKey(belowSurrogates)));
    EXPECT_FALSE(copy.attributes.count(TelemetryAttributeKey(astral)));
}

TEST(TelemetryPolicyEngineTest, CloudCopyCutsLongTextsOnly)
{
    const QString emoji = QString::fromUtf8("\U0001F44D\U0001F3FD"); // one character, four UTF-16 units
    QString long129;
    for (int i = 0; i < 129; ++i)
        long129 += emoji;
    const QString exact128(128, QLatin1Char('a'));
    const QStringList array{QString(300, QLatin1Char('b'))};
    const TelemetryRecord copy = DefaultTelemetryPolicyEngine::cloudCopy(
        record(R::cloudSignal, P::none, C::low, S::info, K::event, "x",
               {{"long", long129}, {"exact", exact128}, {"array", array}}));
    EXPECT_EQ(*copy.attributes.at("long").string(), long129.left(128 * 4));
    EXPECT_EQ(*copy.attributes.at("exact").string(), exact128);
    EXPECT_EQ(*copy.attributes.at("array").stringArray(), array);
}

} // namespace
} // namespace vorela
