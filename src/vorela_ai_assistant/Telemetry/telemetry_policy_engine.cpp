#include "Telemetry/telemetry_policy_engine.h"

#include <QSet>

#include <algorithm>

namespace vorela {

namespace {

// Function-local statics: built once, thread-safe on first use, read-only afterwards.
const std::vector<QString>& diagnosticKeyOrder()
{
    static const std::vector<QString> keys{
        QStringLiteral("error.type"), QStringLiteral("error.domain"), QStringLiteral("error.code"),
        QStringLiteral("flow.stage"), QStringLiteral("flow.outcome"), QStringLiteral("stt.provider"),
        QStringLiteral("stt.mode"), QStringLiteral("stt.strategy"), QStringLiteral("tts.failure_stage")};
    return keys;
}

const QSet<QString>& diagnosticKeys()
{
    static const QSet<QString> keys(diagnosticKeyOrder().begin(), diagnosticKeyOrder().end());
    return keys;
}

const QSet<QString>& budgetNames()
{
    static const QSet<QString> names{
        QStringLiteral("app.became_active"), QStringLiteral("app.will_resign_active"),
        QStringLiteral("app.session.active_interval"), QStringLiteral("auth.token_fetch.succeeded"),
        QStringLiteral("auth.token_refresh.succeeded"), QStringLiteral("permission.resolved"),
        QStringLiteral("browser_highlight.permission.resolved"), QStringLiteral("network.status.changed"),
        QStringLiteral("shortcut.captured"), QStringLiteral("shortcut.dispatch.resolved")};
    return names;
}

const QSet<QString>& cloudExcludedKeys()
{
    static const QSet<QString> keys{QStringLiteral("model.error_id"), QStringLiteral("operation.id")};
    return keys;
}

const std::vector<QString>& cloudExcludedPrefixes()
{
    static const std::vector<QString> prefixes{QStringLiteral("transcript"), QStringLiteral("audio"),
                                               QStringLiteral("screenshot"), QStringLiteral("file_path")};
    return prefixes;
}

bool isCloudExcluded(const QString& key)
{
    if (cloudExcludedKeys().contains(key))
        return true;
    return std::any_of(cloudExcludedPrefixes().begin(), cloudExcludedPrefixes().end(),
                       [&](const QString& prefix) { return key.startsWith(prefix); });
}

// Code-point order: UTF-16 unit order differs from it only around surrogates.
bool codePointLess(const QString& a, const QString& b)
{
    const auto ua = a.toUcs4();
    const auto ub = b.toUcs4();
    return std::lexicographical_compare(ua.begin(), ua.end(), ub.begin(), ub.end());
}

bool remoteLogBudgetApplies(const TelemetryRecord& record)
{
    if (record.severity != TelemetrySeverity::debug && record.severity != TelemetrySeverity::info)
        return false;
    for (const auto& entry : record.attributes) {
        if (diagnosticKeys().contains(entry.first.rawValue))
            return false;
    }
    return budgetNames().contains(record.name);
}

TelemetryRoutingDecision only(TelemetryRoute route, const TelemetryRecord& record, std::optional<QString> reason = {})
{
    return {{{route, record}}, std::move(reason)};
}

TelemetryRoutingDecision none(QString reason)
{
    return {{}, std::move(reason)};
}

} // namespace

TelemetryRoutingDecision DefaultTelemetryPolicyEngine::route(const TelemetryRecord& record) const
{
    if (record.privacyClass == TelemetryPrivacyClass::prohibited)
        return none(QStringLiteral("prohibited privacy class"));
    if (record.privacyClass == TelemetryPrivacyClass::restricted)
        return only(TelemetryRoute::localDiagnostic, record, QStringLiteral("restricted - local only"));
    if (record.routeHint == TelemetryRoute::drop)
        return none(QStringLiteral("caller requested drop"));
    if (record.kind == TelemetryRecord::Kind::breadcrumb)
        return only(TelemetryRoute::supportBundleOnly, record);
    if (record.routeHint == TelemetryRoute::localDiagnostic)
        return only(TelemetryRoute::localDiagnostic, record);
    if (record.routeHint == TelemetryRoute::supportBundleOnly)
        return only(TelemetryRoute::supportBundleOnly, record);
    if (record.cardinality == TelemetryCardinality::high)
        return only(TelemetryRoute::localDiagnostic, record, QStringLiteral("high cardinality - local only"));
    if (record.cardinality == TelemetryCardinality::unbounded)
        return only(TelemetryRoute::localDiagnostic, record, QStringLiteral("unbounded cardinality - local only"));
    if (remoteLogBudgetApplies(record))
        return only(TelemetryRoute::localDiagnostic, record, QStringLiteral("remote log budget - local only"));
    return {{{TelemetryRoute::cloudSignal, cloudCopy(record)}, {TelemetryRoute::localDiagnostic, record}}, std::nullopt};
}

TelemetryRecord DefaultTelemetryPolicyEngine::cloudCopy(const TelemetryRecord& record)
{
    std::vector<std::pair<TelemetryAttributeKey, TelemetryValue>> ordered;
    for (const QString& key : diagnosticKeyOrder()) {
        const auto found = record.attributes.find(TelemetryAttributeKey(key));
        if (found != record.attributes.end())
            ordered.push_back(*found);
    }
    const std::size_t diagnosticCount = ordered.size();
    for (const auto& entry : record.attributes) {
        if (!diagnosticKeys().contains(entry.first.rawValue) && !isCloudExcluded(entry.first.rawValue))
            ordered.push_back(entry);
    }
    std::sort(ordered.begin() + std::ptrdiff_t(diagnosticCount), ordered.end(),
              [](const auto& a, const auto& b) { return codePointLess(a.first.rawValue, b.first.rawValue); });
    if (ordered.size() > std::size_t(maxCloudAttributes))
        ordered.resize(maxCloudAttributes);

    TelemetryRecord copy = record;
    copy.attributes.clear();
    for (auto& [key, value] : ordered) {
        if (const QString* text = value.string(); text && userPerceivedLength(*text) > maxCloudStringLength)
            value = TelemetryValue(userPerceivedPrefix(*text, maxCloudStringLength));
        copy.attributes.insert_or_assign(key, value);
    }
    return copy;
}

} // namespace vorela
