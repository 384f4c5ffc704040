#pragma once

// Evaluation of the flag service's feature definitions for one set of attributes, on this
// machine, following the service's public rules for SDKs:
// - a feature is its "defaultValue" and an ordered list of "rules"; the first rule that applies
//   gives the value;
// - a rule applies when its "condition" (a query over the attributes) holds and the user falls
//   into its "coverage" or "range" by hashing the rule's hash attribute;
// - a rule with "force" gives that value; a rule with "variations" is an experiment that puts
//   the user into one variation by hashing ("weights", "coverage", "namespace", "ranges").
// Rules that depend on other features ("parentConditions") are not supported and never apply.

#include "OnlineServices/FeatureFlags/feature_flag_client.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace Platform {

struct FeatureEvaluation
{
    enum class Source { unknownFeature, defaultValue, force, experiment };

    Source source = Source::unknownFeature;
    QJsonValue value;
    // Set when an experiment rule placed the user (source experiment, or passed through).
    std::optional<FeatureFlagExperiment> experiment;
    std::optional<FeatureFlagExperimentResult> experimentResult;
};

FeatureEvaluation evaluateFeature(const QString& key, const QJsonObject& features, const QJsonObject& attributes);

// True when every clause of the condition holds for the attributes. Unknown operators fail.
bool evaluateCondition(const QJsonObject& attributes, const QJsonObject& condition);

// The service's bucketing hash: a number in [0, 1), or nullopt for an unknown version.
std::optional<double> featureHash(const QString& seed, const QString& value, int version);

} // namespace Platform
