#pragma once

// The second half of getContext: pure computation over what the platform read gathered. It
// classifies and names the focused field, collects the titles around it, and scores the window's
// visible elements into at most twenty readable regions in document order. Reads nothing and
// cannot fail.

#include "oracle_core/oracle.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace oracle_core {

// An element's role as the scorer weighs it.
enum class RoleKind : std::uint8_t {
    staticText,
    textArea,
    textField,
    searchField,
    comboBox,
    heading,
    group,
    list,
    outline,
    webArea,
    scrollArea,
    table,
    row,
    cell,
    button,
    checkBox,
    radioButton,
    popUpButton,
    disclosureTriangle,
    menuItem,
    menuButton,
    incrementor,
    slider,
    colorWell,
    link,
    image,
    other,
};

// The subrole is looked at first (a search field, any heading), then the role.
RoleKind classifyRole(const std::optional<std::string>& role, const std::optional<std::string>& subrole);

struct NodeFrame
{
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(const NodeFrame&) const = default;
};

// One visible element of the window, in walk order: a parent always precedes its descendants.
struct ContextNode
{
    std::optional<std::size_t> parent; // the nearest recorded ancestor
    std::optional<std::string> title;
    std::optional<std::string> value;
    std::optional<std::string> placeholder;
    std::optional<std::string> description;
    NodeFrame frame;
    // Direct children's indices, [childStart, childEnd); both 0 without children.
    std::size_t childStart = 0;
    std::size_t childEnd = 0;
    std::uint16_t depth = 0;
    RoleKind kind = RoleKind::other;
};

// What the platform read gathered from the frontmost application.
struct RawContext
{
    std::optional<std::size_t> focusedIndex;
    std::vector<ContextNode> nodes;
    std::optional<std::string> appName;
    std::optional<std::string> bundleId;
    std::optional<std::string> beforeCursor;
    std::optional<std::string> afterCursor;
    std::optional<std::string> windowTitle;
    std::optional<std::string> selectedText;
    std::optional<std::string> hostname;
    NodeFrame windowFrame;
    std::int32_t pid = 0;
};

// Fills every node's span of direct children from the parent links.
void computeChildSpans(std::vector<ContextNode>& nodes);

struct FocusFields
{
    FieldType fieldType = FieldType::unknown;
    std::optional<std::string> fieldLabel;
    std::optional<std::string> surroundingContext;
    bool operator==(const FocusFields&) const = default;
};

FocusFields resolveFocusFields(const RawContext& raw);
std::vector<TextElement> scoreVisibleText(const RawContext& raw);
Context assembleContext(const RawContext& raw);

} // namespace oracle_core
