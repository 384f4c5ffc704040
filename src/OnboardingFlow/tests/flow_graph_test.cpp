#include "OnboardingFlow/flow_error.h"
#include "OnboardingFlow/flow_graph.h"
#include "OnboardingFlow/flow_graph_loader.h"

#include "Foundation/json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace OnboardingFlow {
namespace {

QByteArray graphWith(const QByteArray& nodes, const QByteArray& initial = "\"a\"")
{
    return "{\"initial_node_id\": " + initial + ", \"nodes\": [" + nodes + "]}";
}

// The reason of the loader's failure, or "decoded" when it decoded.
QString decodeFailure(const QByteArray& data)
{
    try {
        FlowGraphLoader().decode(data);
        return QStringLiteral("decoded");
    } catch (const OnboardingFlowError& error) {
        EXPECT_EQ(error.errorCase(), OnboardingFlowError::Case::graphLoadFailed);
        return error.reason();
    }
}

OnboardingFlowGraph decode(const QByteArray& data)
{
    return FlowGraphLoader().decode(data);
}

TEST(FlowGraphDecoding, AScreenWithOnlyItsRequiredKeysTakesEveryDefault)
{
    const auto graph = decode(graphWith(R"({"type": "screen", "identifier": "a", "screen_type": "welcome"})"));
    ASSERT_EQ(graph.nodes.size(), 1U);
    const ScreenNode* screen = graph.node(QStringLiteral("a"))->asScreen();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(*screen, ScreenNode::make(QStringLiteral("a"), ScreenNodeType::welcome));
    EXPECT_FALSE(screen->childNodeID);
    EXPECT_TRUE(screen->showsProgress);
    EXPECT_EQ(screen->progressValue, 0.0);
    EXPECT_FALSE(screen->shouldClearStack);
    EXPECT_FALSE(screen->isCheckpoint);
    EXPECT_FALSE(screen->numberOfScreensToPop);
    EXPECT_EQ(screen->config, NodeConfig::empty());
}

TEST(FlowGraphDecoding, EveryScreenKeyAndNullsAsAbsent)
{
    const auto graph = decode(graphWith(R"({"type": "screen", "identifier": "a", "screen_type": "setup_complete",
        "child_node_id": "b", "shows_progress": false, "progress_value": 0.5, "should_clear_stack": true,
        "is_checkpoint": true, "number_of_screens_to_pop": 3.0, "config": {"values": {"k": "v"}},
        "phantom_type": "ab_test", "routes": 7, "unknown": {}},
        {"type": "screen", "identifier": "b", "screen_type": "intro", "shows_progress": null, "config": null,
        "child_node_id": null, "number_of_screens_to_pop": null})"));
    const ScreenNode a = *graph.node(QStringLiteral("a"))->asScreen();
    EXPECT_EQ(a.screenType, ScreenNodeType::setupComplete);
    EXPECT_EQ(a.childNodeID, QStringLiteral("b"));
    EXPECT_FALSE(a.showsProgress);
    EXPECT_EQ(a.progressValue, 0.5);
    EXPECT_TRUE(a.shouldClearStack);
    EXPECT_TRUE(a.isCheckpoint);
    EXPECT_EQ(a.numberOfScreensToPop, 3);
    EXPECT_EQ(a.config.string(QStringLiteral("k")), QStringLiteral("v"));
    const ScreenNode b = *graph.node(QStringLiteral("b"))->asScreen();
    EXPECT_TRUE(b.showsProgress);
    EXPECT_EQ(b.config, NodeConfig::empty());
    EXPECT_FALSE(b.childNodeID);
    EXPECT_FALSE(b.numberOfScreensToPop);
}

TEST(FlowGraphDecoding, PhantomNodesKeepTheirRoutesInFileOrder)
{
    const auto graph = decode(graphWith(R"({"type": "phantom", "identifier": "p", "phantom_type": "selected_use_case",
        "routes": [{"condition_value": "true", "child_node_id": "x"}, {"condition_value": "false", "child_node_id": "y"}],
        "default_route_child_id": "z", "condition_key": "dictate", "screen_type": "nonsense"},
        {"type": "phantom", "identifier": "q", "phantom_type": "country", "routes": []})"));
    const PhantomNode p = *graph.node(QStringLiteral("p"))->asPhantom();
    EXPECT_EQ(p.phantomType, PhantomNodeType::selectedUseCase);
    ASSERT_EQ(p.routes.size(), 2U);
    EXPECT_EQ(p.routes[0], (PhantomRoute{QStringLiteral("true"), QStringLiteral("x")}));
    EXPECT_EQ(p.routes[1], (PhantomRoute{QStringLiteral("false"), QStringLiteral("y")}));
    EXPECT_EQ(p.defaultRouteChildID, QStringLiteral("z"));
    EXPECT_EQ(p.conditionKey, QStringLiteral("dictate"));
    const PhantomNode q = *graph.node(QStringLiteral("q"))->asPhantom();
    EXPECT_TRUE(q.routes.empty());
    EXPECT_FALSE(q.defaultRouteChildID);
    EXPECT_FALSE(graph.node(QStringLiteral("q"))->childNodeID());
}

TEST(FlowGraphDecoding, NeitherTheStartNorTheChildrenAreLookedUp)
{
    const auto empty = decode(graphWith(""));
    EXPECT_TRUE(empty.nodes.empty());
    const auto dangling = decode(graphWith(
        R"({"type": "screen", "identifier": "a", "screen_type": "intro", "child_node_id": "gone"})", "\"missing\""));
    EXPECT_EQ(dangling.initialNodeID, QStringLiteral("missing"));
    EXPECT_EQ(dangling.node(QStringLiteral("nothing")), nullptr);
}

struct ConfigCase
{
    const char* json;
    ConfigValue expected;
};

TEST(FlowGraphDecoding, ConfigValuesTakeTheFirstCaseThatFits)
{
    const std::vector<ConfigCase> cases{
        {"true", ConfigValue::boolean(true)},
        {"false", ConfigValue::boolean(false)},
        {"1", ConfigValue::integer(1)},
        {"1.0", ConfigValue::integer(1)},
        {"-7", ConfigValue::integer(-7)},
        {"1.5", ConfigValue::number(1.5)},
        {"\"1\"", ConfigValue::string(QStringLiteral("1"))},
        {"[1, \"a\", [true]]",
         ConfigValue::array({ConfigValue::integer(1), ConfigValue::string(QStringLiteral("a")),
                             ConfigValue::array({ConfigValue::boolean(true)})})},
    };
    for (const auto& c : cases) {
        const auto graph = decode(
            graphWith(R"({"type": "screen", "identifier": "a", "screen_type": "intro", "config": {"values": {"k": )"
                      + QByteArray(c.json) + "}}}"));
        const auto value = graph.node(QStringLiteral("a"))->asScreen()->config.value(QStringLiteral("k"));
        ASSERT_TRUE(value) << c.json;
        EXPECT_EQ(*value, c.expected) << c.json;
    }
}

TEST(FlowGraphDecoding, ConfigAccessorsNeverConvertBetweenCases)
{
    const ConfigValue one = ConfigValue::integer(1);
    EXPECT_EQ(one.intValue(), 1);
    EXPECT_FALSE(one.boolValue());
    EXPECT_FALSE(one.doubleValue());
    EXPECT_FALSE(one.stringValue());
    NodeConfig config;
    config.values.emplace(QStringLiteral("n"), one);
    config.values.emplace(QStringLiteral("b"), ConfigValue::boolean(true));
    EXPECT_FALSE(config.boolean(QStringLiteral("n")));
    EXPECT_FALSE(config.string(QStringLiteral("n")));
    EXPECT_EQ(config.boolean(QStringLiteral("b")), true);
    EXPECT_FALSE(config.value(QStringLiteral("missing")));
}

struct FailureCase
{
    const char* name;
    QByteArray data;
    const char* reasonPart;
};

TEST(FlowGraphDecoding, EveryFaultEndsInOneGraphLoadFailure)
{
    const QByteArray screen = R"("type": "screen", "identifier": "a", "screen_type": "intro")";
    const std::vector<FailureCase> cases{
        {"not JSON", "{\"initial_node_id\": ", "not valid JSON"},
        {"truncated", graphWith("{" + screen + "}").left(40), "not valid JSON"},
        {"a bare array", "[]", "Expected to decode Dictionary"},
        {"no start", R"({"nodes": []})", "initial_node_id"},
        {"no nodes", R"({"initial_node_id": "a"})", "nodes"},
        {"nodes as an object", R"({"initial_node_id": "a", "nodes": {}})", "nodes"},
        {"number as id", graphWith(R"({"type": "screen", "identifier": 4, "screen_type": "intro"})"), "identifier"},
        {"no type", graphWith(R"({"identifier": "a", "screen_type": "intro"})"), "type"},
        {"capital type", graphWith(R"({"type": "Screen", "identifier": "a", "screen_type": "intro"})"), "Screen"},
        {"unknown screen type", graphWith(R"({"type": "screen", "identifier": "a", "screen_type": "lobby"})"), "lobby"},
        {"unknown phantom type",
         graphWith(R"({"type": "phantom", "identifier": "p", "phantom_type": "weather", "routes": []})"), "weather"},
        {"no routes", graphWith(R"({"type": "phantom", "identifier": "p", "phantom_type": "country"})"), "routes"},
        {"route without child", graphWith(R"({"type": "phantom", "identifier": "p", "phantom_type": "country",
             "routes": [{"condition_value": "US"}]})"),
         "child_node_id"},
        {"text for a Bool", graphWith("{" + screen + R"(, "shows_progress": "yes"})"), "shows_progress"},
        {"fraction to pop", graphWith("{" + screen + R"(, "number_of_screens_to_pop": 1.5})"),
         "number_of_screens_to_pop"},
        {"empty config", graphWith("{" + screen + R"(, "config": {}})"), "values"},
        {"null config value", graphWith("{" + screen + R"(, "config": {"values": {"k": null}}})"),
         "Unsupported config value type"},
        {"object config value", graphWith("{" + screen + R"(, "config": {"values": {"k": {}}}})"),
         "Unsupported config value type"},
        {"object inside an array", graphWith("{" + screen + R"(, "config": {"values": {"k": [1, {}]}}})"),
         "Unsupported config value type"},
        {"screen and phantom share an id",
         graphWith("{" + screen
                   + R"(}, {"type": "phantom", "identifier": "a", "phantom_type": "country", "routes": []})"),
         "Duplicate node identifier: a"},
    };
    for (const auto& c : cases) {
        const QString reason = decodeFailure(c.data);
        EXPECT_TRUE(reason.startsWith(QStringLiteral("Failed to decode flow graph: ")))
            << c.name << ": " << qPrintable(reason);
        EXPECT_TRUE(reason.contains(QLatin1String(c.reasonPart))) << c.name << ": " << qPrintable(reason);
    }
}

TEST(FlowGraphDecoding, TheDuplicateFaultNamesTheNodesKey)
{
    try {
        decodeFlowGraph(
            QJsonDocument::fromJson(graphWith(R"({"type": "screen", "identifier": "a", "screen_type": "intro"},
            {"type": "screen", "identifier": "a", "screen_type": "survey"})"))
                .object());
        FAIL() << "decoded";
    } catch (const fdn::DecodingError& error) {
        EXPECT_EQ(error.kind(), fdn::DecodingError::Kind::dataCorrupted);
        EXPECT_EQ(error.codingPath(), QStringList{QStringLiteral("nodes")});
        EXPECT_EQ(error.description(), QStringLiteral("Duplicate node identifier: a"));
    }
}

TEST(FlowGraphDecoding, HostileSizesAndDepthsEndInAnError)
{
    // Larger than the cap, though valid JSON.
    QByteArray huge = graphWith(
        R"({"type": "screen", "identifier": "a", "screen_type": "intro", "config": {"values": {"k": ")"
        + QByteArray(2 * 1024 * 1024, 'x') + "\"}}}");
    EXPECT_TRUE(decodeFailure(huge).contains(QStringLiteral("larger than")));

    // Config arrays nested past the bound.
    const QByteArray deep = QByteArray(maxConfigNesting + 2, '[') + "1" + QByteArray(maxConfigNesting + 2, ']');
    EXPECT_TRUE(decodeFailure(graphWith(R"({"type": "screen", "identifier": "a", "screen_type": "intro",
        "config": {"values": {"k": )" + deep
                                        + "}}}"))
                    .contains(QStringLiteral("nested too deeply")));

    // JSON nested past the parser's own bound.
    const QByteArray tooDeep = QByteArray(5000, '[') + QByteArray(5000, ']');
    EXPECT_TRUE(decodeFailure(tooDeep).contains(QStringLiteral("not valid JSON")));
}

TEST(FlowGraphDecoding, TenThousandNodesDecode)
{
    QJsonArray nodes;
    for (int i = 0; i < 10000; ++i)
        nodes.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("screen")},
                                 {QStringLiteral("identifier"), QStringLiteral("n%1").arg(i)},
                                 {QStringLiteral("screen_type"), QStringLiteral("intro")},
                                 {QStringLiteral("child_node_id"), QStringLiteral("n%1").arg(i + 1)}});
    const QByteArray data = QJsonDocument(QJsonObject{{QStringLiteral("initial_node_id"), QStringLiteral("n0")},
                                                      {QStringLiteral("nodes"), nodes}})
                                .toJson(QJsonDocument::Compact);
    ASSERT_LE(data.size(), maxFlowGraphBytes);
    EXPECT_EQ(decode(data).nodes.size(), 10000U);
}

TEST(FlowGraphBuilding, ARepeatedIdentifierFailsTheGraph)
{
    const OnboardingNode a = OnboardingNode::screen(ScreenNode::make(QStringLiteral("a"), ScreenNodeType::intro));
    const OnboardingNode alsoA = OnboardingNode::phantom(
        {QStringLiteral("a"), PhantomNodeType::country, {}, std::nullopt, std::nullopt});
    try {
        OnboardingFlowGraph(QStringLiteral("a"), {a, alsoA});
        FAIL() << "built";
    } catch (const OnboardingFlowError& error) {
        EXPECT_EQ(error, OnboardingFlowError::graphLoadFailed(QStringLiteral("Duplicate node ID: a")));
    }
    const OnboardingFlowGraph graph(QStringLiteral("a"), {a});
    EXPECT_EQ(graph.node(QStringLiteral("a"))->identifier(), QStringLiteral("a"));
}

TEST(FlowGraphEncoding, NodesAreWrittenInIdentifierOrderWithDefaultsExplicit)
{
    const auto graph = decode(graphWith(R"({"type": "screen", "identifier": "c", "screen_type": "intro"},
        {"type": "phantom", "identifier": "a", "phantom_type": "locale", "routes": [{"condition_value": "de", "child_node_id": "c"}]},
        {"type": "screen", "identifier": "b", "screen_type": "survey", "config": {"values": {"x": [1.5, false]}}})"));
    const QJsonObject encoded = encodeFlowGraph(graph).toObject();
    const QJsonArray nodes = encoded.value(QStringLiteral("nodes")).toArray();
    ASSERT_EQ(nodes.size(), 3);
    EXPECT_EQ(nodes[0].toObject().value(QStringLiteral("identifier")), QStringLiteral("a"));
    EXPECT_EQ(nodes[1].toObject().value(QStringLiteral("identifier")), QStringLiteral("b"));
    EXPECT_EQ(nodes[2].toObject().value(QStringLiteral("identifier")), QStringLiteral("c"));
    const QJsonObject c = nodes[2].toObject();
    EXPECT_EQ(c.value(QStringLiteral("shows_progress")), true);
    EXPECT_EQ(c.value(QStringLiteral("is_checkpoint")), false);
    EXPECT_FALSE(c.contains(QStringLiteral("child_node_id")));
    EXPECT_FALSE(nodes[0].toObject().contains(QStringLiteral("default_route_child_id")));
    // What is written reads back as the same graph.
    EXPECT_EQ(decode(QJsonDocument(encoded).toJson()), graph);
}

TEST(FlowGraphVocabulary, RawValuesNamesAndPhases)
{
    EXPECT_EQ(fdn::allCases<ScreenNodeType>().size(), 20U);
    EXPECT_EQ(fdn::rawValue(ScreenNodeType::crossApplications), QStringLiteral("cross_applications"));
    EXPECT_EQ(fdn::fromRawValue<ScreenNodeType>(u"voice_speed_comparison"), ScreenNodeType::voiceSpeedComparison);
    EXPECT_FALSE(fdn::fromRawValue<ScreenNodeType>(u"Intro"));
    EXPECT_EQ(analyticsScreenName(ScreenNodeType::authentication), QStringLiteral("welcome_intro"));
    EXPECT_EQ(analyticsScreenName(ScreenNodeType::setupComplete), QStringLiteral("finish"));
    int withoutName = 0;
    for (const auto type : fdn::allCases<ScreenNodeType>())
        withoutName += analyticsScreenName(type) ? 0 : 1;
    EXPECT_EQ(withoutName, 5);
    EXPECT_EQ(phase(ScreenNodeType::permissions), OnboardingPhase::permissions);
    EXPECT_EQ(phase(ScreenNodeType::microphoneTest), OnboardingPhase::setup);
    EXPECT_EQ(phase(ScreenNodeType::dictationShortcut), OnboardingPhase::learn);
    EXPECT_EQ(phase(ScreenNodeType::languageSelection), OnboardingPhase::introduction);
    EXPECT_EQ(fdn::fromRawValue<PhantomNodeType>(u"full_onboarding_seen"), PhantomNodeType::fullOnboardingSeen);
    EXPECT_FALSE(fdn::fromRawValue<PhantomNodeType>(u"AB_TEST"));
}

} // namespace
} // namespace OnboardingFlow
