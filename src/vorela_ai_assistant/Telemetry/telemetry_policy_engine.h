#pragma once

// Decides for every record where it goes and cuts down the copy that leaves the machine.

#include "Telemetry/telemetry_record.h"

#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace vorela {

struct TelemetryRoutingDecision
{
    // At most two pairs, each route at most once; empty when the record is dropped.
    std::vector<std::pair<TelemetryRoute, TelemetryRecord>> routes;
    // Why the record was dropped or kept local; informational only.
    std::optional<QString> reason;
};

class TelemetryPolicyEngine
{
public:
    virtual ~TelemetryPolicyEngine() = default;
    // Pure and thread-safe.
    virtual TelemetryRoutingDecision route(const TelemetryRecord& record) const = 0;
    // The same decision for a record the caller no longer needs: it may end up in the decision
    // without a copy.
    virtual TelemetryRoutingDecision route(TelemetryRecord&& record) const { return route(std::as_const(record)); }
};

class DefaultTelemetryPolicyEngine final : public TelemetryPolicyEngine
{
public:
    TelemetryRoutingDecision route(const TelemetryRecord& record) const override;
    TelemetryRoutingDecision route(TelemetryRecord&& record) const override;

    // The copy of a record that may leave the machine: excluded keys removed, diagnostic keys
    // first, at most 20 attributes, long texts cut.
    static TelemetryRecord cloudCopy(const TelemetryRecord& record);

    static constexpr int maxCloudAttributes = 20;
    static constexpr int maxCloudStringLength = 128;
};

} // namespace vorela
