#include "OnlineServices/FeatureFlags/feature_evaluator.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QStringList>

#include <cmath>
#include <vector>

namespace Platform {
namespace {

using Range = std::pair<double, double>;

// FNV-1a over UTF-16 code units, as the service's reference SDK hashes its strings.
quint32 fnv1a32(const QString& text)
{
    quint32 hash = 0x811c9dc5u;
    for (const QChar c : text) {
        hash ^= c.unicode();
        hash *= 0x01000193u;
    }
    return hash;
}

// The attribute as the service's SDKs turn it into text for hashing; empty when unusable.
QString hashText(const QJsonValue& value)
{
    if (value.isString())
        return value.toString();
    if (value.isBool())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    if (value.isDouble()) {
        const double number = value.toDouble();
        if (number == std::floor(number) && std::fabs(number) < 9007199254740992.0)
            return QString::number(qint64(number));
        return QString::number(number, 'g', 17);
    }
    return {};
}

QJsonValue attributeAt(const QJsonObject& attributes, const QString& path)
{
    const QStringList parts = path.split(QLatin1Char('.'));
    QJsonValue current = attributes;
    for (const QString& part : parts) {
        if (!current.isObject())
            return QJsonValue(QJsonValue::Undefined);
        current = current.toObject().value(part);
    }
    return current;
}

QString stringMember(const QJsonObject& object, QLatin1String key, const QString& fallback)
{
    const QJsonValue value = object.value(key);
    return value.isString() && !value.toString().isEmpty() ? value.toString() : fallback;
}

int hashVersionOf(const QJsonObject& object, int fallback)
{
    const QJsonValue value = object.value(QLatin1String("hashVersion"));
    return value.isDouble() ? value.toInt() : fallback;
}

std::optional<Range> rangeOf(const QJsonValue& value)
{
    const QJsonArray array = value.toArray();
    if (!value.isArray() || array.size() != 2 || !array[0].isDouble() || !array[1].isDouble())
        return std::nullopt;
    return Range{array[0].toDouble(), array[1].toDouble()};
}

bool inRange(double n, const Range& range)
{
    return n >= range.first && n < range.second;
}

// "1.2.3-beta+7" → parts padded so that text comparison orders versions; a release sorts after
// its pre-releases.
QString paddedVersion(QString version)
{
    static const QRegularExpression decoration(QStringLiteral("(^v|\\+.*$)"));
    static const QRegularExpression separators(QStringLiteral("[-.]"));
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    version.remove(decoration);
    QStringList parts = version.split(separators);
    if (parts.size() == 3)
        parts.append(QStringLiteral("~"));
    for (QString& part : parts) {
        if (digits.match(part).hasMatch())
            part = part.rightJustified(5, QLatin1Char(' '));
    }
    return parts.join(QLatin1Char('-'));
}

QString typeName(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return QStringLiteral("string");
    case QJsonValue::Double:
        return QStringLiteral("number");
    case QJsonValue::Bool:
        return QStringLiteral("boolean");
    case QJsonValue::Array:
        return QStringLiteral("array");
    case QJsonValue::Object:
        return QStringLiteral("object");
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Undefined:
        return QStringLiteral("undefined");
    }
    return QStringLiteral("unknown");
}

bool isAbsent(const QJsonValue& value)
{
    return value.isNull() || value.isUndefined();
}

bool isTruthy(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return value.toBool();
    case QJsonValue::Double:
        return value.toDouble() != 0;
    case QJsonValue::String:
        return !value.toString().isEmpty();
    case QJsonValue::Array:
    case QJsonValue::Object:
        return true;
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return false;
    }
    return false;
}

// Ordering between two scalars of one kind; a number compared with numeric text as numbers.
std::optional<int> compareScalars(const QJsonValue& actual, const QJsonValue& expected)
{
    auto asNumber = [](const QJsonValue& v) -> std::optional<double> {
        if (v.isDouble())
            return v.toDouble();
        if (v.isString()) {
            bool ok = false;
            const double d = v.toString().trimmed().toDouble(&ok);
            if (ok)
                return d;
        }
        return std::nullopt;
    };
    if (actual.isString() && expected.isString())
        return QString::compare(actual.toString(), expected.toString());
    if (actual.isDouble() || expected.isDouble()) {
        const auto a = asNumber(actual);
        const auto b = asNumber(expected);
        if (!a || !b)
            return std::nullopt;
        return *a < *b ? -1 : (*a > *b ? 1 : 0);
    }
    return std::nullopt;
}

bool strictlyEqual(const QJsonValue& a, const QJsonValue& b)
{
    if (a.isObject() || a.isArray() || isAbsent(a))
        return false;
    return a == b;
}

bool isOperatorObject(const QJsonObject& object)
{
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it.key().startsWith(QLatin1Char('$')))
            return false;
    }
    return true;
}

bool evaluateConditionValue(const QJsonValue& condition, const QJsonValue& actual);

bool evaluateOperator(const QString& op, const QJsonValue& actual, const QJsonValue& expected)
{
    if (op.startsWith(QLatin1String("$v"))) {
        if (!expected.isString() || (!actual.isString() && !actual.isDouble()))
            return false;
        const QString a = paddedVersion(hashText(actual));
        const QString b = paddedVersion(expected.toString());
        const int order = QString::compare(a, b);
        if (op == QLatin1String("$veq"))
            return order == 0;
        if (op == QLatin1String("$vne"))
            return order != 0;
        if (op == QLatin1String("$vgt"))
            return order > 0;
        if (op == QLatin1String("$vgte"))
            return order >= 0;
        if (op == QLatin1String("$vlt"))
            return order < 0;
        if (op == QLatin1String("$vlte"))
            return order <= 0;
        return false;
    }
    if (op == QLatin1String("$eq"))
        return strictlyEqual(actual, expected);
    if (op == QLatin1String("$ne"))
        return !strictlyEqual(actual, expected);
    if (op == QLatin1String("$lt") || op == QLatin1String("$lte") || op == QLatin1String("$gt")
        || op == QLatin1String("$gte")) {
        const auto order = compareScalars(actual, expected);
        if (!order)
            return false;
        if (op == QLatin1String("$lt"))
            return *order < 0;
        if (op == QLatin1String("$lte"))
            return *order <= 0;
        if (op == QLatin1String("$gt"))
            return *order > 0;
        return *order >= 0;
    }
    if (op == QLatin1String("$exists"))
        return isTruthy(expected) ? !isAbsent(actual) : isAbsent(actual);
    if (op == QLatin1String("$in") || op == QLatin1String("$nin")) {
        if (!expected.isArray())
            return false;
        const QJsonArray candidates = expected.toArray();
        bool found = false;
        if (actual.isArray()) {
            for (const QJsonValue& item : actual.toArray())
                found = found || candidates.contains(item);
        } else if (!isAbsent(actual)) {
            found = candidates.contains(actual);
        }
        return op == QLatin1String("$in") ? found : !found;
    }
    if (op == QLatin1String("$not"))
        return !evaluateConditionValue(expected, actual);
    if (op == QLatin1String("$regex")) {
        if (!actual.isString() || !expected.isString())
            return false;
        const QRegularExpression pattern(expected.toString());
        return pattern.isValid() && pattern.match(actual.toString()).hasMatch();
    }
    if (op == QLatin1String("$type"))
        return expected.isString() && typeName(actual) == expected.toString();
    // Operators this client does not know never hold: the rule is not applied.
    return false;
}

bool evaluateConditionValue(const QJsonValue& condition, const QJsonValue& actual)
{
    if (condition.isObject() && isOperatorObject(condition.toObject())) {
        const QJsonObject operators = condition.toObject();
        for (auto it = operators.begin(); it != operators.end(); ++it) {
            if (!evaluateOperator(it.key(), actual, it.value()))
                return false;
        }
        return true;
    }
    if (actual.isUndefined())
        return false;
    return condition == actual;
}

bool evaluateAny(const QJsonObject& attributes, const QJsonValue& conditions)
{
    if (!conditions.isArray())
        return false;
    const QJsonArray list = conditions.toArray();
    if (list.isEmpty())
        return true;
    for (const QJsonValue& condition : list) {
        if (condition.isObject() && evaluateCondition(attributes, condition.toObject()))
            return true;
    }
    return false;
}

bool evaluateAll(const QJsonObject& attributes, const QJsonValue& conditions)
{
    if (!conditions.isArray())
        return false;
    for (const QJsonValue& condition : conditions.toArray()) {
        if (!condition.isObject() || !evaluateCondition(attributes, condition.toObject()))
            return false;
    }
    return true;
}

// The user's value of the hash attribute, as text; empty when absent.
QString hashValueOf(const QJsonObject& attributes, const QString& hashAttribute)
{
    return hashText(attributeAt(attributes, hashAttribute));
}

bool isIncludedInRollout(const QJsonObject& attributes, const QJsonObject& rule, const QString& seed)
{
    const std::optional<Range> range = rangeOf(rule.value(QLatin1String("range")));
    const QJsonValue coverage = rule.value(QLatin1String("coverage"));
    if (!range && !coverage.isDouble())
        return true;
    if (!range && coverage.toDouble() == 0)
        return false;
    const QString hashValue = hashValueOf(attributes,
                                          stringMember(rule, QLatin1String("hashAttribute"), QStringLiteral("id")));
    if (hashValue.isEmpty())
        return false;
    const auto n = featureHash(seed, hashValue, hashVersionOf(rule, 1));
    if (!n)
        return false;
    return range ? inRange(*n, *range) : *n <= coverage.toDouble();
}

bool isFilteredOut(const QJsonObject& attributes, const QJsonValue& filters)
{
    if (!filters.isArray())
        return false;
    for (const QJsonValue& item : filters.toArray()) {
        const QJsonObject filter = item.toObject();
        const QString hashValue = hashValueOf(attributes,
                                              stringMember(filter, QLatin1String("attribute"), QStringLiteral("id")));
        if (hashValue.isEmpty())
            return true;
        const auto n = featureHash(filter.value(QLatin1String("seed")).toString(), hashValue, hashVersionOf(filter, 2));
        if (!n)
            return true;
        bool inside = false;
        for (const QJsonValue& rangeValue : filter.value(QLatin1String("ranges")).toArray()) {
            if (const auto range = rangeOf(rangeValue); range && inRange(*n, *range))
                inside = true;
        }
        if (!inside)
            return true;
    }
    return false;
}

std::vector<Range> bucketRanges(qsizetype count, double coverage, const QJsonValue& weightsValue)
{
    coverage = std::clamp(coverage, 0.0, 1.0);
    std::vector<double> weights(std::size_t(count), 1.0 / double(count));
    const QJsonArray given = weightsValue.toArray();
    if (given.size() == count) {
        double sum = 0;
        std::vector<double> candidate;
        for (const QJsonValue& w : given) {
            candidate.push_back(w.toDouble());
            sum += w.toDouble();
        }
        if (sum >= 0.99 && sum <= 1.01)
            weights = std::move(candidate);
    }
    std::vector<Range> ranges;
    double cumulative = 0;
    for (const double w : weights) {
        const double start = cumulative;
        cumulative += w;
        ranges.emplace_back(start, start + coverage * w);
    }
    return ranges;
}

struct ExperimentOutcome
{
    FeatureFlagExperiment experiment;
    FeatureFlagExperimentResult result;
    bool passthrough = false;
};

std::optional<ExperimentOutcome> runExperiment(const QJsonObject& attributes, const QJsonObject& rule,
                                               const QString& featureKey)
{
    const QJsonArray variations = rule.value(QLatin1String("variations")).toArray();
    if (variations.size() < 2)
        return std::nullopt;
    const QString experimentKey = stringMember(rule, QLatin1String("key"), featureKey);
    const QString hashAttribute = stringMember(rule, QLatin1String("hashAttribute"), QStringLiteral("id"));
    const QString hashValue = hashValueOf(attributes, hashAttribute);
    if (hashValue.isEmpty())
        return std::nullopt;

    const QJsonArray space = rule.value(QLatin1String("namespace")).toArray();
    if (space.size() == 3) {
        const auto n = featureHash(QStringLiteral("__") + space[0].toString(), hashValue, 1);
        if (!n || !inRange(*n, Range{space[1].toDouble(), space[2].toDouble()}))
            return std::nullopt;
    }

    const auto n = featureHash(stringMember(rule, QLatin1String("seed"), experimentKey), hashValue,
                               hashVersionOf(rule, 1));
    if (!n)
        return std::nullopt;

    std::vector<Range> ranges;
    const QJsonValue explicitRanges = rule.value(QLatin1String("ranges"));
    if (explicitRanges.isArray() && explicitRanges.toArray().size() == variations.size()) {
        for (const QJsonValue& value : explicitRanges.toArray())
            ranges.push_back(rangeOf(value).value_or(Range{0, 0}));
    } else {
        const QJsonValue coverage = rule.value(QLatin1String("coverage"));
        ranges = bucketRanges(variations.size(), coverage.isDouble() ? coverage.toDouble() : 1.0,
                              rule.value(QLatin1String("weights")));
    }
    int assigned = -1;
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        if (inRange(*n, ranges[i])) {
            assigned = int(i);
            break;
        }
    }
    if (assigned < 0)
        return std::nullopt;

    ExperimentOutcome outcome;
    outcome.experiment.key = experimentKey;
    outcome.result.variationId = assigned;
    outcome.result.value = variations[assigned];
    outcome.result.hashAttribute = hashAttribute;
    outcome.result.hashValue = hashValue;
    const QJsonObject meta = rule.value(QLatin1String("meta")).toArray().at(assigned).toObject();
    outcome.result.variationKey = stringMember(meta, QLatin1String("key"), QString::number(assigned));
    outcome.passthrough = meta.value(QLatin1String("passthrough")).toBool();
    return outcome;
}

} // namespace

std::optional<double> featureHash(const QString& seed, const QString& value, int version)
{
    if (version == 1)
        return double(fnv1a32(value + seed) % 1000u) / 1000.0;
    if (version == 2)
        return double(fnv1a32(QString::number(fnv1a32(seed + value))) % 10000u) / 10000.0;
    return std::nullopt;
}

bool evaluateCondition(const QJsonObject& attributes, const QJsonObject& condition)
{
    for (auto it = condition.begin(); it != condition.end(); ++it) {
        const QString& key = it.key();
        bool holds = false;
        if (key == QLatin1String("$or"))
            holds = evaluateAny(attributes, it.value());
        else if (key == QLatin1String("$nor"))
            holds = !evaluateAny(attributes, it.value());
        else if (key == QLatin1String("$and"))
            holds = evaluateAll(attributes, it.value());
        else if (key == QLatin1String("$not"))
            holds = it.value().isObject() && !evaluateCondition(attributes, it.value().toObject());
        else
            holds = evaluateConditionValue(it.value(), attributeAt(attributes, key));
        if (!holds)
            return false;
    }
    return true;
}

FeatureEvaluation evaluateFeature(const QString& key, const QJsonObject& features, const QJsonObject& attributes)
{
    FeatureEvaluation evaluation;
    const QJsonValue featureValue = features.value(key);
    if (!featureValue.isObject())
        return evaluation;
    const QJsonObject feature = featureValue.toObject();

    for (const QJsonValue& ruleValue : feature.value(QLatin1String("rules")).toArray()) {
        if (!ruleValue.isObject())
            continue;
        const QJsonObject rule = ruleValue.toObject();
        if (rule.contains(QLatin1String("parentConditions")))
            continue;
        const QJsonValue condition = rule.value(QLatin1String("condition"));
        if (condition.isObject() && !evaluateCondition(attributes, condition.toObject()))
            continue;
        if (!condition.isUndefined() && !condition.isObject())
            continue;
        if (isFilteredOut(attributes, rule.value(QLatin1String("filters"))))
            continue;

        if (rule.contains(QLatin1String("force"))) {
            if (!isIncludedInRollout(attributes, rule, stringMember(rule, QLatin1String("seed"), key)))
                continue;
            evaluation.source = FeatureEvaluation::Source::force;
            evaluation.value = rule.value(QLatin1String("force"));
            return evaluation;
        }

        auto outcome = runExperiment(attributes, rule, key);
        if (!outcome)
            continue;
        evaluation.experiment = outcome->experiment;
        evaluation.experimentResult = outcome->result;
        if (outcome->passthrough)
            continue;
        evaluation.source = FeatureEvaluation::Source::experiment;
        evaluation.value = outcome->result.value;
        return evaluation;
    }

    evaluation.source = FeatureEvaluation::Source::defaultValue;
    const QJsonValue defaultValue = feature.value(QLatin1String("defaultValue"));
    evaluation.value = defaultValue.isUndefined() ? QJsonValue(QJsonValue::Null) : defaultValue;
    return evaluation;
}

} // namespace Platform
