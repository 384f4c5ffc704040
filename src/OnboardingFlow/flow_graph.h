#pragma once
// The onboarding flow graph: screen nodes that show one screen each and phantom nodes that route
// by a condition, decoded from the graph file. Plain values, compared field by field.

#include "Foundation/raw_value.h"

#include <QByteArray>
#include <QJsonValue>
#include <QString>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

namespace OnboardingFlow {

enum class OnboardingPhase { introduction, permissions, setup, learn };
constexpr std::array<std::string_view, 4> fdnRawValues(const OnboardingPhase*)
{
    return {"introduction", "permissions", "setup", "learn"};
}

enum class ScreenNodeType {
    intro,
    authentication,
    welcome,
    crossApplications,
    survey,
    languageSelection,
    permissions,
    setupVoiceTyping,
    dictationShortcut,
    listeningShortcut,
    microphoneTest,
    dictationDemo,
    voiceSpeedComparison,
    listeningReady,
    speedPicker,
    voicePicker,
    listeningDemo,
    screenshotShortcut,
    screenshotDemo,
    setupComplete,
};
constexpr std::array<std::string_view, 20> fdnRawValues(const ScreenNodeType*)
{
    return {"intro",
            "authentication",
            "welcome",
            "cross_applications",
            "survey",
            "language_selection",
            "permissions",
            "setup_voice_typing",
            "dictation_shortcut",
            "listening_shortcut",
            "microphone_test",
            "dictation_demo",
            "voice_speed_comparison",
            "listening_ready",
            "speed_picker",
            "voice_picker",
            "listening_demo",
            "screenshot_shortcut",
            "screenshot_demo",
            "setup_complete"};
}
// The second vocabulary of analytics events; five types have none.
std::optional<QString> analyticsScreenName(ScreenNodeType type);
OnboardingPhase phase(ScreenNodeType type);

enum class PhantomNodeType {
    abTest,
    country,
    locale,
    isAuthenticated,
    internetConnection,
    selectedUseCase,
    authStatus,
    fullOnboardingSeen,
    microphonePermission,
};
constexpr std::array<std::string_view, 9> fdnRawValues(const PhantomNodeType*)
{
    return {"ab_test",
            "country",
            "locale",
            "is_authenticated",
            "internet_connection",
            "selected_use_case",
            "auth_status",
            "full_onboarding_seen",
            "microphone_permission"};
}

enum class NodeCategory { screen, phantom };
constexpr std::array<std::string_view, 2> fdnRawValues(const NodeCategory*)
{
    return {"screen", "phantom"};
}

// One free setting of a screen. No conversion between cases: an int 1 has no bool value.
struct ConfigValue
{
    using Array = std::vector<ConfigValue>;
    std::variant<QString, std::int64_t, double, bool, Array> value;

    static ConfigValue string(QString v) { return {std::move(v)}; }
    static ConfigValue integer(std::int64_t v) { return {v}; }
    static ConfigValue number(double v) { return {v}; }
    static ConfigValue boolean(bool v) { return {v}; }
    static ConfigValue array(Array v) { return {std::move(v)}; }

    std::optional<QString> stringValue() const;
    std::optional<std::int64_t> intValue() const;
    std::optional<double> doubleValue() const;
    std::optional<bool> boolValue() const;
    const Array* arrayValue() const { return std::get_if<Array>(&value); }

    friend bool operator==(const ConfigValue& a, const ConfigValue& b);
};

struct NodeConfig
{
    std::map<QString, ConfigValue> values;

    static const NodeConfig& empty();
    std::optional<ConfigValue> value(const QString& key) const;
    std::optional<QString> string(const QString& key) const;
    std::optional<bool> boolean(const QString& key) const;

    friend bool operator==(const NodeConfig&, const NodeConfig&) = default;
};

struct ScreenNode
{
    QString identifier;
    ScreenNodeType screenType = ScreenNodeType::intro;
    std::optional<QString> childNodeID;
    bool showsProgress = true;
    double progressValue = 0.0;
    bool shouldClearStack = false;
    bool isCheckpoint = false;
    std::optional<std::int64_t> numberOfScreensToPop;
    NodeConfig config;

    // The other fields at their file defaults.
    static ScreenNode make(QString identifier, ScreenNodeType screenType, std::optional<QString> childNodeID = {})
    {
        ScreenNode node;
        node.identifier = std::move(identifier);
        node.screenType = screenType;
        node.childNodeID = std::move(childNodeID);
        return node;
    }

    friend bool operator==(const ScreenNode&, const ScreenNode&) = default;
};

struct PhantomRoute
{
    QString conditionValue;
    QString childNodeID;

    friend bool operator==(const PhantomRoute&, const PhantomRoute&) = default;
};

struct PhantomNode
{
    QString identifier;
    PhantomNodeType phantomType = PhantomNodeType::abTest;
    std::vector<PhantomRoute> routes;
    std::optional<QString> defaultRouteChildID;
    std::optional<QString> conditionKey;

    friend bool operator==(const PhantomNode&, const PhantomNode&) = default;
};

struct OnboardingNode
{
    std::variant<ScreenNode, PhantomNode> payload;

    static OnboardingNode screen(ScreenNode node) { return {std::move(node)}; }
    static OnboardingNode phantom(PhantomNode node) { return {std::move(node)}; }

    const QString& identifier() const;
    NodeCategory category() const;
    const ScreenNode* asScreen() const { return std::get_if<ScreenNode>(&payload); }
    const PhantomNode* asPhantom() const { return std::get_if<PhantomNode>(&payload); }
    // A screen's child; none for a phantom node.
    std::optional<QString> childNodeID() const;

    friend bool operator==(const OnboardingNode&, const OnboardingNode&) = default;
};

struct OnboardingFlowGraph
{
    QString initialNodeID;
    std::map<QString, OnboardingNode> nodes;

    OnboardingFlowGraph() = default;
    // Throws OnboardingFlowError::graphLoadFailed("Duplicate node ID: <id>") for a repeated id.
    OnboardingFlowGraph(QString initialNodeID, const std::vector<OnboardingNode>& nodeList);

    const OnboardingNode* node(const QString& id) const;

    friend bool operator==(const OnboardingFlowGraph&, const OnboardingFlowGraph&) = default;
};

// The file format. Decoding throws fdn::DecodingError, stops at the first fault and bounds what
// a changed or hostile file can make it do.
inline constexpr int maxConfigNesting = 32;
OnboardingFlowGraph decodeFlowGraph(const QJsonValue& value);
OnboardingNode decodeNode(const QJsonValue& value);
ConfigValue decodeConfigValue(const QJsonValue& value, int depth = 0);
// Nodes sorted by identifier, defaults written out, so one graph always gives one text.
QJsonValue encodeFlowGraph(const OnboardingFlowGraph& graph);
QJsonValue encodeNode(const OnboardingNode& node);
QJsonValue encodeConfigValue(const ConfigValue& value);

} // namespace OnboardingFlow
