#include "OnboardingFlow/flow_graph.h"

#include "OnboardingFlow/flow_error.h"

#include "Foundation/json.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QVariant>

#include <cmath>

namespace OnboardingFlow {

using fdn::DecodingError;

namespace {

struct ScreenTypeFacts
{
    std::optional<std::string_view> analyticsName;
    OnboardingPhase phase;
};

constexpr std::array<ScreenTypeFacts, 20> screenTypeFacts{{
    {"intro_any_app", OnboardingPhase::introduction},
    {"welcome_intro", OnboardingPhase::introduction},
    {"help_with_selection", OnboardingPhase::introduction},
    {"social_proof", OnboardingPhase::introduction},
    {"survey_about_you", OnboardingPhase::introduction},
    {"language_selection", OnboardingPhase::introduction},
    {std::nullopt, OnboardingPhase::permissions},
    {std::nullopt, OnboardingPhase::setup},
    {std::nullopt, OnboardingPhase::learn},
    {"helper_read_aloud", OnboardingPhase::learn},
    {"mic_check", OnboardingPhase::setup},
    {"dictation_demo", OnboardingPhase::learn},
    {"dictation_stat_faster", OnboardingPhase::learn},
    {"tts_demo_intro", OnboardingPhase::learn},
    {"speed_selection", OnboardingPhase::learn},
    {"voice_selection", OnboardingPhase::learn},
    {"tts_demo", OnboardingPhase::learn},
    {std::nullopt, OnboardingPhase::learn},
    {std::nullopt, OnboardingPhase::learn},
    {"finish", OnboardingPhase::learn},
}};

[[noreturn]] void typeMismatch(const char* expected, const QJsonValue& actual, QStringList path = {})
{
    try {
        fdn::json_detail::throwTypeMismatch(expected, actual);
    } catch (const DecodingError& error) {
        throw DecodingError(error.kind(), error.description(), std::move(path));
    }
}

QJsonObject asObject(const QJsonValue& value)
{
    if (!value.isObject())
        typeMismatch("Dictionary", value);
    return value.toObject();
}

QJsonValue required(const QJsonObject& object, const QString& key)
{
    const auto it = object.constFind(key);
    if (it == object.constEnd())
        throw DecodingError(DecodingError::Kind::keyNotFound,
                            QStringLiteral("No value associated with key \"%1\".").arg(key));
    if (it->isNull())
        throw DecodingError(DecodingError::Kind::valueNotFound, QStringLiteral("Expected a value but found null."),
                            {key});
    return *it;
}

// Missing and null are both absent.
std::optional<QJsonValue> optional(const QJsonObject& object, const QString& key)
{
    const auto it = object.constFind(key);
    if (it == object.constEnd() || it->isNull())
        return std::nullopt;
    return *it;
}

QString stringValue(const QJsonValue& value, const QString& key)
{
    if (!value.isString())
        typeMismatch("String", value, {key});
    return value.toString();
}

bool boolValue(const QJsonValue& value, const QString& key)
{
    if (!value.isBool())
        typeMismatch("Bool", value, {key});
    return value.toBool();
}

std::optional<QString> optionalString(const QJsonObject& object, const QString& key)
{
    const auto value = optional(object, key);
    if (!value)
        return std::nullopt;
    return stringValue(*value, key);
}

bool optionalBool(const QJsonObject& object, const QString& key, bool fallback)
{
    const auto value = optional(object, key);
    return value ? boolValue(*value, key) : fallback;
}

// A whole number in the 64-bit range, written 3 or 3.0.
std::optional<std::int64_t> wholeNumber(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    const QVariant variant = value.toVariant();
    if (variant.typeId() == QMetaType::LongLong || variant.typeId() == QMetaType::Int)
        return variant.toLongLong();
    const double number = value.toDouble();
    if (!std::isfinite(number) || number != std::trunc(number) || number < -9.2233720368547758e18
        || number >= 9.2233720368547758e18)
        return std::nullopt;
    return static_cast<std::int64_t>(number);
}

template<typename E>
E rawValueOf(const QJsonValue& value, const QString& key, const char* typeName)
{
    const QString text = stringValue(value, key);
    const auto parsed = fdn::fromRawValue<E>(text);
    if (!parsed)
        throw DecodingError(
            DecodingError::Kind::dataCorrupted,
            QStringLiteral("Cannot initialize %1 from invalid String value %2").arg(QLatin1String(typeName), text),
            {key});
    return *parsed;
}

template<typename F>
auto withPath(const QString& component, F&& body)
{
    try {
        return body();
    } catch (const DecodingError& error) {
        throw error.prependingPath(component);
    }
}

NodeConfig decodeConfig(const QJsonValue& value)
{
    const QJsonObject object = asObject(value);
    const QJsonValue values = required(object, QStringLiteral("values"));
    if (!values.isObject())
        typeMismatch("Dictionary", values, {QStringLiteral("values")});
    NodeConfig config;
    const QJsonObject members = values.toObject();
    for (auto it = members.begin(); it != members.end(); ++it) {
        config.values.emplace(it.key(), withPath(QStringLiteral("values"), [&] {
                                  return withPath(it.key(), [&] { return decodeConfigValue(it.value()); });
                              }));
    }
    return config;
}

ScreenNode decodeScreen(const QJsonObject& object)
{
    ScreenNode node;
    node.identifier = stringValue(required(object, QStringLiteral("identifier")), QStringLiteral("identifier"));
    node.screenType = rawValueOf<ScreenNodeType>(required(object, QStringLiteral("screen_type")),
                                                 QStringLiteral("screen_type"), "ScreenNodeType");
    node.childNodeID = optionalString(object, QStringLiteral("child_node_id"));
    node.showsProgress = optionalBool(object, QStringLiteral("shows_progress"), true);
    if (const auto progress = optional(object, QStringLiteral("progress_value"))) {
        if (!progress->isDouble())
            typeMismatch("Double", *progress, {QStringLiteral("progress_value")});
        node.progressValue = progress->toDouble();
    }
    node.shouldClearStack = optionalBool(object, QStringLiteral("should_clear_stack"), false);
    node.isCheckpoint = optionalBool(object, QStringLiteral("is_checkpoint"), false);
    if (const auto pop = optional(object, QStringLiteral("number_of_screens_to_pop"))) {
        const auto count = wholeNumber(*pop);
        if (!count)
            typeMismatch("Int64", *pop, {QStringLiteral("number_of_screens_to_pop")});
        node.numberOfScreensToPop = *count;
    }
    if (const auto config = optional(object, QStringLiteral("config")))
        node.config = withPath(QStringLiteral("config"), [&] { return decodeConfig(*config); });
    return node;
}

PhantomNode decodePhantom(const QJsonObject& object)
{
    PhantomNode node;
    node.identifier = stringValue(required(object, QStringLiteral("identifier")), QStringLiteral("identifier"));
    node.phantomType = rawValueOf<PhantomNodeType>(required(object, QStringLiteral("phantom_type")),
                                                   QStringLiteral("phantom_type"), "PhantomNodeType");
    const QJsonValue routes = required(object, QStringLiteral("routes"));
    if (!routes.isArray())
        typeMismatch("Array", routes, {QStringLiteral("routes")});
    const QJsonArray routeArray = routes.toArray();
    node.routes.reserve(std::size_t(routeArray.size()));
    for (qsizetype i = 0; i < routeArray.size(); ++i) {
        node.routes.push_back(withPath(QStringLiteral("routes"), [&] {
            return withPath(QStringLiteral("Index %1").arg(i), [&] {
                const QJsonObject route = asObject(routeArray.at(i));
                return PhantomRoute{
                    stringValue(required(route, QStringLiteral("condition_value")), QStringLiteral("condition_value")),
                    stringValue(required(route, QStringLiteral("child_node_id")), QStringLiteral("child_node_id"))};
            });
        }));
    }
    node.defaultRouteChildID = optionalString(object, QStringLiteral("default_route_child_id"));
    node.conditionKey = optionalString(object, QStringLiteral("condition_key"));
    return node;
}

QJsonValue optionalJson(const std::optional<QString>& value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Undefined);
}

} // namespace

std::optional<QString> analyticsScreenName(ScreenNodeType type)
{
    const auto& facts = screenTypeFacts[static_cast<std::size_t>(type)];
    if (!facts.analyticsName)
        return std::nullopt;
    return QString::fromLatin1(facts.analyticsName->data(), qsizetype(facts.analyticsName->size()));
}

OnboardingPhase phase(ScreenNodeType type)
{
    return screenTypeFacts[static_cast<std::size_t>(type)].phase;
}

std::optional<QString> ConfigValue::stringValue() const
{
    if (const auto* v = std::get_if<QString>(&value))
        return *v;
    return std::nullopt;
}

std::optional<std::int64_t> ConfigValue::intValue() const
{
    if (const auto* v = std::get_if<std::int64_t>(&value))
        return *v;
    return std::nullopt;
}

std::optional<double> ConfigValue::doubleValue() const
{
    if (const auto* v = std::get_if<double>(&value))
        return *v;
    return std::nullopt;
}

std::optional<bool> ConfigValue::boolValue() const
{
    if (const auto* v = std::get_if<bool>(&value))
        return *v;
    return std::nullopt;
}

bool operator==(const ConfigValue& a, const ConfigValue& b)
{
    return a.value == b.value;
}

const NodeConfig& NodeConfig::empty()
{
    static const NodeConfig config;
    return config;
}

std::optional<ConfigValue> NodeConfig::value(const QString& key) const
{
    const auto it = values.find(key);
    if (it == values.end())
        return std::nullopt;
    return it->second;
}

std::optional<QString> NodeConfig::string(const QString& key) const
{
    const auto it = values.find(key);
    return it == values.end() ? std::nullopt : it->second.stringValue();
}

std::optional<bool> NodeConfig::boolean(const QString& key) const
{
    const auto it = values.find(key);
    return it == values.end() ? std::nullopt : it->second.boolValue();
}

const QString& OnboardingNode::identifier() const
{
    return std::visit([](const auto& node) -> const QString& { return node.identifier; }, payload);
}

NodeCategory OnboardingNode::category() const
{
    return asScreen() ? NodeCategory::screen : NodeCategory::phantom;
}

std::optional<QString> OnboardingNode::childNodeID() const
{
    if (const auto* screen = asScreen())
        return screen->childNodeID;
    return std::nullopt;
}

OnboardingFlowGraph::OnboardingFlowGraph(QString initialNodeID, const std::vector<OnboardingNode>& nodeList)
    : initialNodeID(std::move(initialNodeID))
{
    for (const auto& node : nodeList) {
        if (!nodes.emplace(node.identifier(), node).second)
            throw OnboardingFlowError::graphLoadFailed(QStringLiteral("Duplicate node ID: ") + node.identifier());
    }
}

const OnboardingNode* OnboardingFlowGraph::node(const QString& id) const
{
    const auto it = nodes.find(id);
    return it == nodes.end() ? nullptr : &it->second;
}

ConfigValue decodeConfigValue(const QJsonValue& value, int depth)
{
    if (value.isBool())
        return ConfigValue::boolean(value.toBool());
    if (value.isDouble()) {
        if (const auto whole = wholeNumber(value))
            return ConfigValue::integer(*whole);
        return ConfigValue::number(value.toDouble());
    }
    if (value.isString())
        return ConfigValue::string(value.toString());
    if (value.isArray()) {
        if (depth >= maxConfigNesting)
            throw DecodingError(DecodingError::Kind::dataCorrupted, QStringLiteral("Config value nested too deeply"));
        const QJsonArray array = value.toArray();
        ConfigValue::Array items;
        items.reserve(std::size_t(array.size()));
        for (qsizetype i = 0; i < array.size(); ++i)
            items.push_back(
                withPath(QStringLiteral("Index %1").arg(i), [&] { return decodeConfigValue(array.at(i), depth + 1); }));
        return ConfigValue::array(std::move(items));
    }
    throw DecodingError(DecodingError::Kind::typeMismatch, QStringLiteral("Unsupported config value type"));
}

OnboardingNode decodeNode(const QJsonValue& value)
{
    const QJsonObject object = asObject(value);
    const auto category = rawValueOf<NodeCategory>(required(object, QStringLiteral("type")), QStringLiteral("type"),
                                                   "NodeCategory");
    if (category == NodeCategory::phantom)
        return OnboardingNode::phantom(decodePhantom(object));
    return OnboardingNode::screen(decodeScreen(object));
}

OnboardingFlowGraph decodeFlowGraph(const QJsonValue& value)
{
    const QJsonObject object = asObject(value);
    OnboardingFlowGraph graph;
    graph.initialNodeID = stringValue(required(object, QStringLiteral("initial_node_id")),
                                      QStringLiteral("initial_node_id"));
    const QJsonValue nodes = required(object, QStringLiteral("nodes"));
    if (!nodes.isArray())
        typeMismatch("Array", nodes, {QStringLiteral("nodes")});
    const QJsonArray array = nodes.toArray();
    for (qsizetype i = 0; i < array.size(); ++i) {
        OnboardingNode node = withPath(QStringLiteral("nodes"), [&] {
            return withPath(QStringLiteral("Index %1").arg(i), [&] { return decodeNode(array.at(i)); });
        });
        const QString id = node.identifier();
        if (!graph.nodes.emplace(id, std::move(node)).second)
            throw DecodingError(DecodingError::Kind::dataCorrupted, QStringLiteral("Duplicate node identifier: ") + id,
                                {QStringLiteral("nodes")});
    }
    return graph;
}

QJsonValue encodeConfigValue(const ConfigValue& value)
{
    return std::visit(
        [](const auto& v) -> QJsonValue {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, ConfigValue::Array>) {
                QJsonArray array;
                for (const auto& item : v)
                    array.append(encodeConfigValue(item));
                return array;
            } else if constexpr (std::is_same_v<V, std::int64_t>) {
                return qint64(v);
            } else {
                return v;
            }
        },
        value.value);
}

QJsonValue encodeNode(const OnboardingNode& node)
{
    QJsonObject object;
    object.insert(QStringLiteral("type"), fdn::rawValue(node.category()));
    if (const auto* screen = node.asScreen()) {
        object.insert(QStringLiteral("identifier"), screen->identifier);
        object.insert(QStringLiteral("screen_type"), fdn::rawValue(screen->screenType));
        if (screen->childNodeID)
            object.insert(QStringLiteral("child_node_id"), *screen->childNodeID);
        object.insert(QStringLiteral("shows_progress"), screen->showsProgress);
        object.insert(QStringLiteral("progress_value"), screen->progressValue);
        object.insert(QStringLiteral("should_clear_stack"), screen->shouldClearStack);
        object.insert(QStringLiteral("is_checkpoint"), screen->isCheckpoint);
        if (screen->numberOfScreensToPop)
            object.insert(QStringLiteral("number_of_screens_to_pop"), qint64(*screen->numberOfScreensToPop));
        QJsonObject values;
        for (const auto& [key, value] : screen->config.values)
            values.insert(key, encodeConfigValue(value));
        object.insert(QStringLiteral("config"), QJsonObject{{QStringLiteral("values"), values}});
    } else if (const auto* phantom = node.asPhantom()) {
        object.insert(QStringLiteral("identifier"), phantom->identifier);
        object.insert(QStringLiteral("phantom_type"), fdn::rawValue(phantom->phantomType));
        QJsonArray routes;
        for (const auto& route : phantom->routes)
            routes.append(QJsonObject{{QStringLiteral("condition_value"), route.conditionValue},
                                      {QStringLiteral("child_node_id"), route.childNodeID}});
        object.insert(QStringLiteral("routes"), routes);
        if (phantom->defaultRouteChildID)
            object.insert(QStringLiteral("default_route_child_id"), optionalJson(phantom->defaultRouteChildID));
        if (phantom->conditionKey)
            object.insert(QStringLiteral("condition_key"), optionalJson(phantom->conditionKey));
    }
    return object;
}

QJsonValue encodeFlowGraph(const OnboardingFlowGraph& graph)
{
    QJsonArray nodes;
    for (const auto& [id, node] : graph.nodes)
        nodes.append(encodeNode(node));
    return QJsonObject{{QStringLiteral("initial_node_id"), graph.initialNodeID}, {QStringLiteral("nodes"), nodes}};
}

} // namespace OnboardingFlow
