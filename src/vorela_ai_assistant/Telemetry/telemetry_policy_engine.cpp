#include "Telemetry/telemetry_policy_engine.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <iterator>

namespace vorela {

namespace {

// Function-local statics: built once, thread-safe on first use, read-only afterwards.
const std::vector<QString>& diagnosticKeyOrder()
{
    static const std::vector<QString> keys{
        QStringLiteral("error.type"), QStringLiteral("error.domain"), QStringLiteral("error.code"),
        QStringLiteral("flow.stage"), QStringLiteral("flow.outcome"), QStringLiteral("stt.provider"),
        QStringLiteral("stt.mode"),   QStringLiteral("stt.strategy"), QStringLiteral("tts.failure_stage")};
    return keys;
}

// Position of each diagnostic key in the order above, for one lookup per attribute.
const QHash<QString, int>& diagnosticKeyRanks()
{
    static const QHash<QString, int> ranks = [] {
        QHash<QString, int> built;
        for (std::size_t i = 0; i < diagnosticKeyOrder().size(); ++i)
            built.insert(diagnosticKeyOrder()[i], int(i));
        return built;
    }();
    return ranks;
}

const QSet<QString>& budgetNames()
{
    static const QSet<QString> names{QStringLiteral("app.became_active"),
                                     QStringLiteral("app.will_resign_active"),
                                     QStringLiteral("app.session.active_interval"),
                                     QStringLiteral("auth.token_fetch.succeeded"),
                                     QStringLiteral("auth.token_refresh.succeeded"),
                                     QStringLiteral("permission.resolved"),
                                     QStringLiteral("browser_highlight.permission.resolved"),
                                     QStringLiteral("network.status.changed"),
                                     QStringLiteral("shortcut.captured"),
                                     QStringLiteral("shortcut.dispatch.resolved")};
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

// Code-point order. UTF-16 unit order differs from it only where surrogates meet units from
// U+E000 up; ranking surrogates above those units restores it without decoding.
char16_t codePointRank(char16_t unit)
{
    if (unit >= 0xD800 && unit <= 0xDFFF)
        return char16_t(unit + 0x2000);
    if (unit >= 0xE000)
        return char16_t(unit - 0x800);
    return unit;
}

bool codePointLess(const QString& a, const QString& b)
{
    const qsizetype common = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < common; ++i) {
        const char16_t ua = a.at(i).unicode();
        const char16_t ub = b.at(i).unicode();
        if (ua != ub)
            return codePointRank(ua) < codePointRank(ub);
    }
    return a.size() < b.size();
}

bool remoteLogBudgetApplies(const TelemetryRecord& record)
{
    if (record.severity != TelemetrySeverity::debug && record.severity != TelemetrySeverity::info)
        return false;
    if (!budgetNames().contains(record.name))
        return false;
    return std::none_of(record.attributes.begin(), record.attributes.end(),
                        [](const auto& entry) { return diagnosticKeyRanks().contains(entry.first.rawValue); });
}

// Built pair by pair: a braced list would copy every record once more.
TelemetryRoutingDecision only(TelemetryRoute route, TelemetryRecord record, std::optional<QString> reason = {})
{
    TelemetryRoutingDecision decision{{}, std::move(reason)};
    decision.routes.reserve(2);
    decision.routes.emplace_back(route, std::move(record));
    return decision;
}

TelemetryRoutingDecision none(QString reason)
{
    return {{}, std::move(reason)};
}

// Copies the record into the decision, or moves it there when the caller hands it over.
template<typename Record>
TelemetryRoutingDecision decide(Record&& record)
{
    if (record.privacyClass == TelemetryPrivacyClass::prohibited)
        return none(QStringLiteral("prohibited privacy class"));
    if (record.privacyClass == TelemetryPrivacyClass::restricted)
        return only(TelemetryRoute::localDiagnostic, std::forward<Record>(record),
                    QStringLiteral("restricted - local only"));
    if (record.routeHint == TelemetryRoute::drop)
        return none(QStringLiteral("caller requested drop"));
    if (record.kind == TelemetryRecord::Kind::breadcrumb)
        return only(TelemetryRoute::supportBundleOnly, std::forward<Record>(record));
    if (record.routeHint == TelemetryRoute::localDiagnostic)
        return only(TelemetryRoute::localDiagnostic, std::forward<Record>(record));
    if (record.routeHint == TelemetryRoute::supportBundleOnly)
        return only(TelemetryRoute::supportBundleOnly, std::forward<Record>(record));
    if (record.cardinality == TelemetryCardinality::high)
        return only(TelemetryRoute::localDiagnostic, std::forward<Record>(record),
                    QStringLiteral("high cardinality - local only"));
    if (record.cardinality == TelemetryCardinality::unbounded)
        return only(TelemetryRoute::localDiagnostic, std::forward<Record>(record),
                    QStringLiteral("unbounded cardinality - local only"));
    if (remoteLogBudgetApplies(record))
        return only(TelemetryRoute::localDiagnostic, std::forward<Record>(record),
                    QStringLiteral("remote log budget - local only"));
    TelemetryRoutingDecision decision = only(TelemetryRoute::cloudSignal,
                                             DefaultTelemetryPolicyEngine::cloudCopy(record));
    decision.routes.emplace_back(TelemetryRoute::localDiagnostic, std::forward<Record>(record));
    return decision;
}

} // namespace

TelemetryRoutingDecision DefaultTelemetryPolicyEngine::route(const TelemetryRecord& record) const
{
    return decide(record);
}

TelemetryRoutingDecision DefaultTelemetryPolicyEngine::route(TelemetryRecord&& record) const
{
    return decide(std::move(record));
}

TelemetryRecord DefaultTelemetryPolicyEngine::cloudCopy(const TelemetryRecord& record)
{
    using Entry = TelemetryAttributes::value_type;
    std::vector<const Entry*> remaining;
    remaining.reserve(record.attributes.size());
    for (const Entry& entry : record.attributes) {
        if (!isCloudExcluded(entry.first.rawValue))
            remaining.push_back(&entry);
    }
    // Order decides only which entries survive the cap; the copy itself is a dictionary.
    if (remaining.size() > std::size_t(maxCloudAttributes)) {
        std::vector<const Entry*> diagnostic(diagnosticKeyOrder().size(), nullptr);
        std::vector<const Entry*> others;
        others.reserve(remaining.size());
        for (const Entry* entry : remaining) {
            if (const auto rank = diagnosticKeyRanks().constFind(entry->first.rawValue);
                rank != diagnosticKeyRanks().constEnd())
                diagnostic[std::size_t(*rank)] = entry;
            else
                others.push_back(entry);
        }
        std::sort(others.begin(), others.end(),
                  [](const Entry* a, const Entry* b) { return codePointLess(a->first.rawValue, b->first.rawValue); });
        remaining.clear();
        std::copy_if(diagnostic.begin(), diagnostic.end(), std::back_inserter(remaining),
                     [](const Entry* e) { return e; });
        remaining.insert(remaining.end(), others.begin(), others.end());
        remaining.resize(std::size_t(maxCloudAttributes));
    }

    const auto isLong = [](const Entry* entry) {
        const QString* text = entry->second.string();
        // A text of at most that many UTF-16 units cannot hold more user-perceived characters.
        return text && text->size() > maxCloudStringLength && userPerceivedLength(*text) > maxCloudStringLength;
    };
    // Nothing removed or cut: the copy's dictionary is the record's, copied whole.
    if (remaining.size() == record.attributes.size() && std::none_of(remaining.begin(), remaining.end(), isLong))
        return record;

    // Every field but the attributes, which are rebuilt below.
    TelemetryRecord copy{record.id,
                         record.kind,
                         record.name,
                         record.timestamp,
                         record.severity,
                         record.routeHint,
                         record.privacyClass,
                         record.cardinality,
                         record.featureArea,
                         record.sessionId,
                         {}};
    for (const Entry* entry : remaining) {
        if (isLong(entry))
            copy.attributes.emplace_hint(
                copy.attributes.end(), entry->first,
                TelemetryValue(userPerceivedPrefix(*entry->second.string(), maxCloudStringLength)));
        else
            copy.attributes.emplace_hint(copy.attributes.end(), *entry);
    }
    return copy;
}

} // namespace vorela
