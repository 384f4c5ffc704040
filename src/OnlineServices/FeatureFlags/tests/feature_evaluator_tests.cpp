// Evaluation checked against the flag service's published SDK test vectors (hashes, bucket
// assignments, rule order, coverage) and against the operators our attributes are targeted with.
#include "OnlineServices/FeatureFlags/feature_evaluator.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace Platform {
namespace {

QJsonObject object(const char* json)
{
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(json));
    EXPECT_TRUE(document.isObject()) << json;
    return document.object();
}

QJsonObject id(const char* value)
{
    return QJsonObject{{QStringLiteral("id"), QString::fromUtf8(value)}};
}

TEST(FeatureHashTest, MatchesThePublishedVectors)
{
    const struct
    {
        const char* seed;
        const char* value;
        int version;
        double expected;
    } cases[] = {
        {"", "a", 1, 0.22},
        {"", "b", 1, 0.077},
        {"b", "a", 1, 0.946},
        {"ef", "d", 1, 0.652},
        {"", "8952klfjas09ujkasdf", 1, 0.549},
        {"", "123", 1, 0.011},
        {"", "___)((*\":&", 1, 0.563},
        {"seed", "a", 2, 0.0505},
        {"seed", "b", 2, 0.2696},
        {"foo", "ab", 2, 0.2575},
        {"foo", "def", 2, 0.2019},
        {"89123klj", "8952klfjas09ujkasdf", 2, 0.124},
    };
    for (const auto& c : cases) {
        const auto n = featureHash(QString::fromUtf8(c.seed), QString::fromUtf8(c.value), c.version);
        ASSERT_TRUE(n) << c.value;
        EXPECT_DOUBLE_EQ(*n, c.expected) << c.seed << " " << c.value;
    }
    EXPECT_FALSE(featureHash(QStringLiteral("abc"), QStringLiteral("def"), 99));
}

TEST(ConditionTest, OperatorsOnAttributes)
{
    const struct
    {
        const char* name;
        const char* condition;
        const char* attributes;
        bool holds;
    } cases[] = {
        {"$not pass", R"j({"$not": {"name": "hello"}})j", R"j({"name": "world"})j", true},
        {"$not fail", R"j({"$not": {"name": "hello"}})j", R"j({"name": "hello"})j", false},
        {"$and/$or nested",
         R"j({"$and": [{"father.age": {"$gt": 65}}, {"$or": [{"bday": {"$regex": "-12-25$"}}, {"name": "santa"}]}]})j",
         R"j({"name": "barbara", "bday": "1980-12-25", "father": {"age": 70}})j", true},
        {"$and/$or both or false",
         R"j({"$and": [{"father.age": {"$gt": 65}}, {"$or": [{"bday": {"$regex": "-12-25$"}}, {"name": "santa"}]}]})j",
         R"j({"name": "barbara", "bday": "1980-11-25", "father": {"age": 70}})j", false},
        {"$exists false fail", R"j({"pets.dog.name": {"$exists": false}})j", R"j({"pets": {"dog": {"name": "fido"}}})j",
         false},
        {"$exists true fail", R"j({"pets.dog.name": {"$exists": true}})j", R"j({"hello": "world"})j", false},
        {"$exists true pass", R"j({"pets.dog.name": {"$exists": true}})j", R"j({"pets": {"dog": {"name": "fido"}}})j",
         true},
        {"equals several types", R"j({"str": "str", "num": 10, "flag": false})j",
         R"j({"str": "str", "num": 10, "flag": false})j", true},
        {"$in pass", R"j({"num": {"$in": [1, 2, 3]}})j", R"j({"num": 2})j", true},
        {"$in fail", R"j({"num": {"$in": [1, 2, 3]}})j", R"j({"num": 4})j", false},
        {"$nin pass", R"j({"num": {"$nin": [1, 2, 3]}})j", R"j({"num": 4})j", true},
        {"$nin fail", R"j({"num": {"$nin": [1, 2, 3]}})j", R"j({"num": 2})j", false},
        {"missing attribute", R"j({"pets.dog.name": {"$in": ["fido"]}})j", R"j({"hello": "world"})j", false},
        {"empty $or", R"j({"$or": []})j", R"j({"hello": "world"})j", true},
        {"empty $and", R"j({"$and": []})j", R"j({"hello": "world"})j", true},
        {"$eq fail", R"j({"occupation": {"$eq": "engineer"}})j", R"j({"occupation": "civil engineer"})j", false},
        {"$ne pass", R"j({"level": {"$ne": "senior"}})j", R"j({"level": "junior"})j", true},
        {"$regex pass", R"j({"userAgent": {"$regex": "(Mobile|Tablet)"}})j",
         R"j({"userAgent": "Android Mobile Browser"})j", true},
        {"$regex invalid", R"j({"name": {"$regex": "/???***[)"}})j", R"j({"name": "hello"})j", false},
        {"$gt/$lt numbers", R"j({"age": {"$gt": 30, "$lt": 60}})j", R"j({"age": 50})j", true},
        {"$gt/$lt numbers at the edge", R"j({"age": {"$gt": 30, "$lt": 60}})j", R"j({"age": 60})j", false},
        {"$gte/$lte at the edge", R"j({"age": {"$gte": 30, "$lte": 60}})j", R"j({"age": 30})j", true},
        {"$gt/$lt strings", R"j({"word": {"$gt": "alphabet", "$lt": "zebra"}})j", R"j({"word": "always"})j", true},
        {"$gt/$lt strings upper case", R"j({"word": {"$gt": "alphabet", "$lt": "zebra"}})j", R"j({"word": "AZL"})j",
         false},
        {"$type null", R"j({"a": {"$type": "null"}})j", R"j({"a": null})j", true},
        {"$type number fail", R"j({"a": {"$type": "number"}})j", R"j({"a": "a"})j", false},
        {"$nor pass", R"j({"$nor": [{"name": "john"}, {"age": {"$lt": 30}}]})j", R"j({"name": "jim", "age": 40})j",
         true},
        {"$nor fail", R"j({"$nor": [{"name": "john"}, {"age": {"$lt": 30}}]})j", R"j({"name": "jim", "age": 20})j",
         false},
        {"unknown operator", R"j({"name": {"$regx": "hello"}})j", R"j({"name": "hello"})j", false},
        {"e-mail domain", R"j({"email": {"$regex": "@vorela\\.com$"}, "loggedIn": true})j",
         R"j({"email": "ana@vorela.com", "loggedIn": true})j", true},
        {"signed out", R"j({"loggedIn": true})j", R"j({"loggedIn": false})j", false},
        {"version above", R"j({"macos_app_version": {"$vgt": "1.9.0"}})j", R"j({"macos_app_version": "1.10.0"})j",
         true},
        {"version equal is not above", R"j({"macos_app_version": {"$vgt": "1.10.0"}})j",
         R"j({"macos_app_version": "1.10.0"})j", false},
        {"pre-release below release", R"j({"macos_app_version": {"$vlt": "2.0.0"}})j",
         R"j({"macos_app_version": "2.0.0-beta.1"})j", true},
        {"build data ignored", R"j({"macos_app_version": {"$veq": "2.0.0"}})j",
         R"j({"macos_app_version": "v2.0.0+42"})j", true},
        {"version range", R"j({"macos_app_version": {"$vgte": "1.2.0", "$vlt": "1.3.0"}})j",
         R"j({"macos_app_version": "1.2.10"})j", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(evaluateCondition(object(c.attributes), object(c.condition)), c.holds) << c.name;
}

TEST(FeatureEvaluationTest, DefaultsForceRulesAndRuleOrder)
{
    const QJsonObject features = object(R"j({
        "none": {},
        "number": {"defaultValue": 1},
        "forced": {"defaultValue": 2, "rules": [{"force": 1}]},
        "covered": {"defaultValue": 2, "rules": [{"force": 1, "coverage": 0.5}]},
        "ranged": {"defaultValue": 2, "rules": [{"force": 1, "range": [0, 1], "hashAttribute": "userId"}]},
        "targeted": {"defaultValue": 2, "rules": [{"force": 1, "condition": {"country": {"$in": ["US", "CA"]}, "browser": "firefox"}}]},
        "ordered": {"defaultValue": 0, "rules": [
            {"force": 1, "condition": {"browser": "chrome"}},
            {"force": 2, "condition": {"browser": "firefox"}},
            {"force": 3, "condition": {"browser": "safari"}}]},
        "empty rule": {"rules": [{}]},
        "dependent": {"defaultValue": 0, "rules": [{"force": 1, "parentConditions": [{"id": "number", "condition": {"value": 1}}]}]}
    })j");
    using Source = FeatureEvaluation::Source;
    const struct
    {
        const char* key;
        const char* attributes;
        Source source;
        QJsonValue value;
    } cases[] = {
        {"missing", "{}", Source::unknownFeature, QJsonValue()},
        {"none", "{}", Source::defaultValue, QJsonValue()},
        {"number", "{}", Source::defaultValue, 1},
        {"forced", "{}", Source::force, 1},
        {"covered", R"j({"id": "3"})j", Source::force, 1},
        {"covered", R"j({"id": "1"})j", Source::defaultValue, 2},
        {"covered", "{}", Source::defaultValue, 2},
        {"ranged", R"j({"userId": "u1"})j", Source::force, 1},
        {"ranged", R"j({"id": "u1"})j", Source::defaultValue, 2},
        {"targeted", R"j({"country": "US", "browser": "firefox"})j", Source::force, 1},
        {"targeted", R"j({"country": "US", "browser": "chrome"})j", Source::defaultValue, 2},
        {"ordered", R"j({"browser": "firefox"})j", Source::force, 2},
        {"ordered", R"j({"browser": "safari"})j", Source::force, 3},
        {"ordered", R"j({"browser": "ie"})j", Source::defaultValue, 0},
        {"empty rule", "{}", Source::defaultValue, QJsonValue()},
        {"dependent", "{}", Source::defaultValue, 0},
    };
    for (const auto& c : cases) {
        const FeatureEvaluation evaluation = evaluateFeature(QString::fromUtf8(c.key), features, object(c.attributes));
        EXPECT_EQ(evaluation.source, c.source) << c.key << " " << c.attributes;
        if (c.source != Source::unknownFeature) {
            EXPECT_EQ(evaluation.value, c.value) << c.key << " " << c.attributes;
        }
        EXPECT_FALSE(evaluation.experiment) << c.key;
    }
}

TEST(FeatureEvaluationTest, ExperimentsAssignByHash)
{
    const QJsonObject features = object(R"j({
        "feature": {"rules": [{"variations": ["a", "b", "c"]}]},
        "my-test": {"defaultValue": -1, "rules": [{"variations": [0, 1]}]},
        "weighted": {"defaultValue": -1, "rules": [{"key": "my-test", "variations": [0, 1], "weights": [0.1, 0.9]}]},
        "covered": {"defaultValue": -1, "rules": [{"key": "my-test", "variations": [0, 1], "coverage": 0.4}]},
        "by company": {"defaultValue": -1, "rules": [{"key": "my-test", "variations": [0, 1], "hashAttribute": "companyId"}]},
        "hello": {"rules": [{"coverage": 0.99, "hashAttribute": "anonId", "namespace": ["pricing", 0, 1], "key": "hello",
                              "variations": [true, false], "weights": [0.1, 0.9], "condition": {"premium": true},
                              "meta": [{"key": "control"}, {"key": "treatment"}]}]},
        "falls through": {"defaultValue": 0, "rules": [{"variations": [0, 1, 2, 3], "coverage": 0.01}, {"force": 3}]},
        "outside namespace": {"defaultValue": 0, "rules": [{"variations": [0, 1, 2, 3], "namespace": ["pricing", 0, 0.01]}, {"force": 3}]},
        "no hash value": {"defaultValue": 0, "rules": [{"variations": [0, 1, 2, 3], "hashAttribute": "company"}, {"force": 3}]}
    })j");
    const struct
    {
        const char* key;
        QJsonObject attributes;
        QJsonValue value;
        int variation;
    } placed[] = {
        {"feature", id("123"), QStringLiteral("c"), 2},
        {"feature", id("456"), QStringLiteral("a"), 0},
        {"feature", id("fds"), QStringLiteral("b"), 1},
        {"my-test", id("1"), 1, 1},
        {"my-test", id("2"), 0, 0},
        {"my-test", id("9"), 0, 0},
        {"weighted", id("3"), 0, 0},
        {"weighted", id("4"), 1, 1},
        {"covered", id("5"), 1, 1},
        {"covered", id("7"), 0, 0},
        {"by company", QJsonObject{{"id", "2"}, {"companyId", "1"}}, 1, 1},
        {"hello", QJsonObject{{"anonId", "123"}, {"premium", true}}, false, 1},
    };
    for (const auto& c : placed) {
        const FeatureEvaluation evaluation = evaluateFeature(QString::fromUtf8(c.key), features, c.attributes);
        EXPECT_EQ(evaluation.source, FeatureEvaluation::Source::experiment) << c.key;
        EXPECT_EQ(evaluation.value, c.value) << c.key;
        ASSERT_TRUE(evaluation.experimentResult) << c.key;
        EXPECT_EQ(evaluation.experimentResult->variationId, c.variation) << c.key;
    }

    const FeatureEvaluation hello = evaluateFeature(QStringLiteral("hello"), features,
                                                    QJsonObject{{"anonId", "123"}, {"premium", true}});
    EXPECT_EQ(hello.experiment->key, QStringLiteral("hello"));
    EXPECT_EQ(hello.experimentResult->variationKey, QStringLiteral("treatment"));
    EXPECT_EQ(hello.experimentResult->hashAttribute, QStringLiteral("anonId"));
    EXPECT_EQ(hello.experimentResult->hashValue, QStringLiteral("123"));
    const FeatureEvaluation unnamed = evaluateFeature(QStringLiteral("my-test"), features, id("1"));
    EXPECT_EQ(unnamed.experimentResult->variationKey, QStringLiteral("1"));

    for (const char* key : {"falls through", "outside namespace", "no hash value"}) {
        const FeatureEvaluation evaluation = evaluateFeature(QString::fromUtf8(key), features, id("123"));
        EXPECT_EQ(evaluation.source, FeatureEvaluation::Source::force) << key;
        EXPECT_EQ(evaluation.value, QJsonValue(3)) << key;
        EXPECT_FALSE(evaluation.experiment) << key;
    }
    // Excluded by coverage: the feature's default, no assignment.
    const FeatureEvaluation excluded = evaluateFeature(QStringLiteral("covered"), features, id("1"));
    EXPECT_EQ(excluded.source, FeatureEvaluation::Source::defaultValue);
    EXPECT_FALSE(excluded.experiment);
    // Not premium: the condition keeps the user out.
    EXPECT_FALSE(evaluateFeature(QStringLiteral("hello"), features, QJsonObject{{"anonId", "123"}}).experiment);
}

} // namespace
} // namespace Platform
