#include "oracle_core/context_assembly.h"

#include <QChar>
#include <QString>

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <utility>

namespace oracle_core {
namespace {

constexpr std::size_t kMaxRegions = 20;
constexpr std::size_t kMaxAncestorTitles = 4;

struct KindTraits
{
    double weight;
    double titleWeight;
    ElementType elementType;
};

// Indexed by RoleKind.
constexpr std::array<KindTraits, std::size_t(RoleKind::other) + 1> kTraits = {{
    {1.0, 0.9, ElementType::paragraph}, // staticText
    {1.0, 0.9, ElementType::paragraph}, // textArea
    {1.0, 0.9, ElementType::paragraph}, // textField
    {0.2, 0.3, ElementType::other}, // searchField
    {0.0, 0.3, ElementType::other}, // comboBox
    {0.9, 0.9, ElementType::heading}, // heading
    {0.5, 0.3, ElementType::other}, // group
    {0.5, 0.3, ElementType::list}, // list
    {0.5, 0.3, ElementType::list}, // outline
    {0.5, 0.9, ElementType::other}, // webArea
    {0.5, 0.3, ElementType::other}, // scrollArea
    {0.2, 0.3, ElementType::table}, // table
    {0.7, 0.3, ElementType::other}, // row
    {1.0, 0.9, ElementType::other}, // cell
    {0.0, 0.3, ElementType::other}, // button
    {0.0, 0.3, ElementType::other}, // checkBox
    {0.0, 0.3, ElementType::other}, // radioButton
    {0.0, 0.3, ElementType::other}, // popUpButton
    {0.0, 0.3, ElementType::other}, // disclosureTriangle
    {0.0, 0.3, ElementType::other}, // menuItem
    {0.0, 0.3, ElementType::other}, // menuButton
    {0.0, 0.3, ElementType::other}, // incrementor
    {0.0, 0.3, ElementType::other}, // slider
    {0.0, 0.3, ElementType::other}, // colorWell
    {0.0, 0.3, ElementType::other}, // link
    {0.3, 0.3, ElementType::other}, // image
    {0.2, 0.3, ElementType::other}, // other
}};

const KindTraits& traits(RoleKind kind)
{
    return kTraits[std::size_t(kind)];
}

// The kinds whose own text counts toward their ancestors.
bool isContentKind(RoleKind kind)
{
    switch (kind) {
    case RoleKind::staticText:
    case RoleKind::textArea:
    case RoleKind::textField:
    case RoleKind::heading:
    case RoleKind::group:
    case RoleKind::list:
    case RoleKind::outline:
    case RoleKind::webArea:
    case RoleKind::table:
    case RoleKind::row:
    case RoleKind::cell:
        return true;
    default:
        return false;
    }
}

int rankOf(ElementType type)
{
    switch (type) {
    case ElementType::heading:
        return 4;
    case ElementType::paragraph:
        return 3;
    case ElementType::list:
        return 2;
    case ElementType::table:
        return 1;
    case ElementType::other:
        return 0;
    }
    return 0;
}

bool present(const std::optional<std::string>& text)
{
    return text && !text->empty();
}

std::size_t byteLength(const std::optional<std::string>& text)
{
    return text ? text->size() : 0;
}

bool isTiny(const NodeFrame& frame)
{
    return frame.width > 0 && frame.height > 0 && (frame.width < 2 || frame.height < 2);
}

QString lowered(const std::optional<std::string>& text)
{
    return text ? QString::fromStdString(*text).toLower() : QString();
}

bool containsAny(const std::vector<QString>& haystacks, std::initializer_list<const char*> needles)
{
    for (const QString& haystack : haystacks) {
        for (const char* needle : needles) {
            if (haystack.contains(QLatin1String(needle))) {
                return true;
            }
        }
    }
    return false;
}

FieldType fieldTypeOf(const RawContext& raw, RoleKind kind)
{
    if (kind == RoleKind::searchField) {
        return FieldType::search;
    }
    std::vector<QString> names;
    for (const auto* text : {&raw.hostname, &raw.windowTitle, &raw.appName, &raw.bundleId}) {
        if (*text) {
            names.push_back(lowered(*text));
        }
    }
    if (containsAny(names, {"slack", "discord", "telegram", "whatsapp", "messages", "teams", "signal", "imessage"})) {
        return FieldType::chat;
    }
    if (containsAny(names, {"mail", "outlook", "gmail", "thunderbird", "protonmail"})) {
        return FieldType::email;
    }
    if (containsAny(names,
                    {"vscode", "visual studio code", "cursor", "xcode", "jetbrains", "intellij", "sublime", "neovim",
                     "nvim", "emacs", "android studio", "pycharm", "webstorm", "rider", "goland", "clion",
                     "rustrover"})) {
        return FieldType::code;
    }
    if (kind == RoleKind::textArea
        || containsAny(
            names,
            {"notion", "google docs", "pages", "word", "overleaf", "dropbox paper", "coda", "quip", "notepad"})) {
        return FieldType::document;
    }
    return kind == RoleKind::textField ? FieldType::form : FieldType::unknown;
}

std::string nodeTextOf(const ContextNode& node)
{
    if (present(node.value)) {
        return *node.value;
    }
    std::string text = present(node.title) ? *node.title : std::string();
    if (present(node.description)) {
        if (!text.empty()) {
            text += ' ';
        }
        text += *node.description;
    }
    return text;
}

double baseScore(const ContextNode& node, const NodeFrame& window)
{
    const KindTraits& kind = traits(node.kind);
    if (kind.weight == 0 || isTiny(node.frame)) {
        return 0;
    }
    const std::size_t length = byteLength(node.title) + byteLength(node.value) + byteLength(node.description);
    if (length == 0) {
        return 0;
    }
    const double size = std::min(double(length) / 20.0, 5.0);
    double emphasis = present(node.value) ? 1.0 : 0.0;
    if (present(node.title)) {
        emphasis = std::max(emphasis, kind.titleWeight);
    }
    if (present(node.description)) {
        emphasis = std::max(emphasis, 0.5);
    }
    if (emphasis == 0) {
        emphasis = 1;
    }
    double centre = 1;
    if (window.width > 0 && (node.frame.width > 0 || node.frame.height > 0)) {
        const double half = window.width / 2;
        const double distance = std::abs(node.frame.x + node.frame.width / 2 - (window.x + half)) / half;
        centre = 1 + 0.2 * (1 - std::min(distance, 1.0));
    }
    return kind.weight * size * emphasis * centre;
}

double proximityMultiplier(std::size_t distance)
{
    if (distance < 2) {
        return 1.5;
    }
    if (distance < 4) {
        return 1.3;
    }
    if (distance < 7) {
        return 1.1;
    }
    return 1.0;
}

// Steps from the focused node up to each of its ancestors (itself at 0).
std::vector<std::optional<std::size_t>> focusLine(const std::vector<ContextNode>& nodes, std::size_t focused)
{
    std::vector<std::optional<std::size_t>> steps(nodes.size());
    std::size_t step = 0;
    for (std::optional<std::size_t> at = focused; at && *at < nodes.size() && !steps[*at];) {
        steps[*at] = step++;
        const std::optional<std::size_t> parent = nodes[*at].parent;
        at = parent && *parent < *at ? parent : std::nullopt;
    }
    return steps;
}

void applyFocusProximity(const RawContext& raw, std::vector<double>& scores)
{
    if (!raw.focusedIndex || *raw.focusedIndex >= raw.nodes.size()) {
        return;
    }
    const std::vector<std::optional<std::size_t>> line = focusLine(raw.nodes, *raw.focusedIndex);
    for (std::size_t i = 0; i < raw.nodes.size(); ++i) {
        std::size_t up = 0;
        std::optional<std::size_t> at = i;
        while (at && !line[*at]) {
            const std::optional<std::size_t> parent = raw.nodes[*at].parent;
            // Only links back to earlier nodes are followed, so the walk always ends.
            at = parent && *parent < *at ? parent : std::nullopt;
            ++up;
        }
        if (at) {
            scores[i] *= proximityMultiplier(up + *line[*at]);
        }
    }
}

// Removes the invisible format and embedding characters, then surrounding white space.
QString readableText(const std::string& text)
{
    QString cleaned;
    const QString raw = QString::fromStdString(text);
    cleaned.reserve(raw.size());
    for (const QChar c : raw) {
        const char16_t u = c.unicode();
        const bool invisible = u == 0x00AD || (u >= 0x200B && u <= 0x200F) || (u >= 0x202A && u <= 0x202E)
            || (u >= 0x2060 && u <= 0x2069) || u == 0xFEFF || u == 0xFFFC;
        if (!invisible) {
            cleaned.append(c);
        }
    }
    return cleaned.trimmed();
}

bool holdsAlphanumeric(const QString& text)
{
    for (const char32_t c : text.toUcs4()) {
        if (QChar::isLetterOrNumber(c)) {
            return true;
        }
    }
    return false;
}

bool isItemKind(const ContextNode& node)
{
    if (isContentKind(node.kind)) {
        return true;
    }
    if (node.kind == RoleKind::button) {
        const std::size_t title = byteLength(node.title);
        return title >= 1 && title <= 39 && !present(node.description);
    }
    return node.kind == RoleKind::link && (present(node.description) || present(node.title));
}

struct RegionItem
{
    std::string text;
    ElementType type;
    std::size_t node;
};

std::optional<TextElement> regionElement(const std::vector<RegionItem>& items)
{
    std::vector<RegionItem> merged;
    for (const RegionItem& item : items) {
        const auto same = std::find_if(merged.begin(), merged.end(),
                                       [&](const RegionItem& kept) { return kept.text == item.text; });
        if (same == merged.end()) {
            merged.push_back(item);
        } else if (rankOf(item.type) > rankOf(same->type)) {
            same->type = item.type;
            same->node = item.node;
        }
    }
    if (merged.empty()) {
        return std::nullopt;
    }
    std::stable_sort(merged.begin(), merged.end(),
                     [](const RegionItem& a, const RegionItem& b) { return a.node < b.node; });
    std::array<std::size_t, 6> counts{};
    for (const RegionItem& item : merged) {
        ++counts[std::size_t(item.type)];
    }
    ElementType type = merged.front().type;
    for (const RegionItem& item : merged) {
        const std::size_t count = counts[std::size_t(item.type)];
        const std::size_t best = counts[std::size_t(type)];
        if (count > best || (count == best && rankOf(item.type) > rankOf(type))) {
            type = item.type;
        }
    }
    TextElement element{type, {}};
    for (const RegionItem& item : merged) {
        if (!element.text.empty()) {
            element.text += '\n';
        }
        element.text += item.text;
    }
    return element;
}

} // namespace

RoleKind classifyRole(const std::optional<std::string>& role, const std::optional<std::string>& subrole)
{
    if (subrole) {
        if (*subrole == "AXSearchField") {
            return RoleKind::searchField;
        }
        if (subrole->find("Heading") != std::string::npos) {
            return RoleKind::heading;
        }
    }
    if (!role) {
        return RoleKind::other;
    }
    static const std::vector<std::pair<std::string_view, RoleKind>> kRoles = {
        {"AXStaticText", RoleKind::staticText},
        {"AXTextArea", RoleKind::textArea},
        {"AXTextField", RoleKind::textField},
        {"AXComboBox", RoleKind::comboBox},
        {"AXHeading", RoleKind::heading},
        {"AXGroup", RoleKind::group},
        {"AXList", RoleKind::list},
        {"AXOutline", RoleKind::outline},
        {"AXWebArea", RoleKind::webArea},
        {"AXScrollArea", RoleKind::scrollArea},
        {"AXTable", RoleKind::table},
        {"AXRow", RoleKind::row},
        {"AXCell", RoleKind::cell},
        {"AXButton", RoleKind::button},
        {"AXCheckBox", RoleKind::checkBox},
        {"AXRadioButton", RoleKind::radioButton},
        {"AXPopUpButton", RoleKind::popUpButton},
        {"AXDisclosureTriangle", RoleKind::disclosureTriangle},
        {"AXMenuItem", RoleKind::menuItem},
        {"AXMenuButton", RoleKind::menuButton},
        {"AXIncrementor", RoleKind::incrementor},
        {"AXSlider", RoleKind::slider},
        {"AXColorWell", RoleKind::colorWell},
        {"AXLink", RoleKind::link},
        {"AXImage", RoleKind::image},
    };
    for (const auto& [name, kind] : kRoles) {
        if (*role == name) {
            return kind;
        }
    }
    return RoleKind::other;
}

void computeChildSpans(std::vector<ContextNode>& nodes)
{
    for (ContextNode& node : nodes) {
        node.childStart = nodes.size();
        node.childEnd = 0;
    }
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (const std::optional<std::size_t> parent = nodes[i].parent; parent && *parent < nodes.size()) {
            nodes[*parent].childStart = std::min(nodes[*parent].childStart, i);
            nodes[*parent].childEnd = std::max(nodes[*parent].childEnd, i + 1);
        }
    }
    for (ContextNode& node : nodes) {
        if (node.childStart >= node.childEnd) {
            node.childStart = 0;
            node.childEnd = 0;
        }
    }
}

FocusFields resolveFocusFields(const RawContext& raw)
{
    if (!raw.focusedIndex || *raw.focusedIndex >= raw.nodes.size()) {
        return {};
    }
    const std::size_t focusedIndex = *raw.focusedIndex;
    const ContextNode& focused = raw.nodes[focusedIndex];
    switch (focused.kind) {
    case RoleKind::textArea:
    case RoleKind::textField:
    case RoleKind::searchField:
    case RoleKind::comboBox:
        break;
    default:
        return {};
    }
    FocusFields fields;
    fields.fieldType = fieldTypeOf(raw, focused.kind);
    if (present(focused.placeholder)) {
        fields.fieldLabel = focused.placeholder;
    } else if (present(focused.description)) {
        fields.fieldLabel = focused.description;
    }

    std::vector<std::string> titles;
    std::optional<std::size_t> ancestor = focused.parent;
    for (std::size_t seen = 0; ancestor && *ancestor < raw.nodes.size() && seen < kMaxAncestorTitles; ++seen) {
        if (present(raw.nodes[*ancestor].title)) {
            titles.push_back(*raw.nodes[*ancestor].title);
        }
        ancestor = raw.nodes[*ancestor].parent;
    }
    if (focused.parent && *focused.parent < raw.nodes.size()) {
        const ContextNode& parent = raw.nodes[*focused.parent];
        for (std::size_t i = parent.childStart; i < parent.childEnd && i < raw.nodes.size(); ++i) {
            const ContextNode& sibling = raw.nodes[i];
            const std::size_t length = byteLength(sibling.title);
            if (i != focusedIndex && sibling.parent == focused.parent && length >= 1 && length <= 199) {
                titles.push_back(*sibling.title);
            }
        }
    }
    if (!titles.empty()) {
        std::string joined;
        for (const std::string& title : titles) {
            if (!joined.empty()) {
                joined += " | ";
            }
            joined += title;
        }
        fields.surroundingContext = std::move(joined);
    }
    return fields;
}

std::vector<TextElement> scoreVisibleText(const RawContext& raw)
{
    const std::vector<ContextNode>& nodes = raw.nodes;
    const std::size_t count = nodes.size();
    if (count == 0) {
        return {};
    }
    // A parent link that does not point back to an earlier node is ignored: the tables below
    // rely on walk order.
    const auto parentOf = [&](std::size_t i) -> std::optional<std::size_t> {
        const std::optional<std::size_t> parent = nodes[i].parent;
        return parent && *parent < i ? parent : std::nullopt;
    };

    std::vector<std::string> text(count);
    std::vector<double> score(count);
    std::vector<std::size_t> textCount(count, 0);
    std::vector<std::size_t> textLength(count, 0);
    for (std::size_t i = 0; i < count; ++i) {
        text[i] = nodeTextOf(nodes[i]);
        score[i] = baseScore(nodes[i], raw.windowFrame);
        textLength[i] = isContentKind(nodes[i].kind) ? text[i].size() : 0;
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (const auto parent = parentOf(i); parent && !text[i].empty() && text[i] == text[*parent]) {
            score[i] = 0;
        }
    }
    applyFocusProximity(raw, score);
    for (std::size_t i = count; i-- > 0;) {
        if (const auto parent = parentOf(i)) {
            score[*parent] += 0.5 * score[i];
            textCount[*parent] += textCount[i] + (isContentKind(nodes[i].kind) && !text[i].empty() ? 1 : 0);
            textLength[*parent] += textLength[i];
        }
    }
    std::vector<bool> inOutline(count, false);
    for (std::size_t i = 0; i < count; ++i) {
        const auto parent = parentOf(i);
        inOutline[i] = nodes[i].kind == RoleKind::outline || (parent && inOutline[*parent]);
        if (inOutline[i]) {
            score[i] *= 0.2;
        }
    }
    const double windowWidth = raw.windowFrame.width;
    if (windowWidth > 0) {
        for (std::size_t i = 0; i < count; ++i) {
            if (nodes[i].frame.width > 0 && nodes[i].frame.width < 0.3 * windowWidth) {
                score[i] *= 0.3;
            }
        }
    }

    std::vector<std::pair<std::size_t, double>> candidates;
    for (std::size_t i = 0; i < count; ++i) {
        const RoleKind kind = nodes[i].kind;
        if (kind != RoleKind::webArea && kind != RoleKind::scrollArea && (textCount[i] > 0 || textLength[i] > 9)) {
            candidates.emplace_back(i, score[i] / double(std::max<std::size_t>(textCount[i], 1)));
        }
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    std::vector<bool> selected(count, false);
    for (std::size_t k = 0; k < candidates.size() && k < kMaxRegions; ++k) {
        selected[candidates[k].first] = true;
    }
    // Only the outermost selected nodes root a region.
    std::vector<bool> underSelected(count, false);
    for (std::size_t i = 0; i < count; ++i) {
        const auto parent = parentOf(i);
        underSelected[i] = parent && (selected[*parent] || underSelected[*parent]);
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (underSelected[i]) {
            selected[i] = false;
        }
    }

    std::vector<std::optional<std::size_t>> regionRoot(count);
    std::vector<std::size_t> roots;
    for (std::size_t i = 0; i < count; ++i) {
        if (selected[i]) {
            regionRoot[i] = i;
            roots.push_back(i);
        } else if (const auto parent = parentOf(i)) {
            regionRoot[i] = regionRoot[*parent];
        }
    }
    std::vector<std::vector<RegionItem>> items(count);
    for (std::size_t i = 0; i < count; ++i) {
        if (!regionRoot[i] || isTiny(nodes[i].frame) || !isItemKind(nodes[i])) {
            continue;
        }
        const QString readable = readableText(text[i]);
        if (holdsAlphanumeric(readable)) {
            items[*regionRoot[i]].push_back({readable.toStdString(), traits(nodes[i].kind).elementType, i});
        }
    }
    std::vector<TextElement> elements;
    for (const std::size_t root : roots) {
        if (std::optional<TextElement> element = regionElement(items[root])) {
            elements.push_back(std::move(*element));
        }
    }
    return elements;
}

Context assembleContext(const RawContext& raw)
{
    FocusFields focus = resolveFocusFields(raw);
    Context context;
    context.beforeCursor = raw.beforeCursor;
    context.afterCursor = raw.afterCursor;
    context.fieldType = focus.fieldType;
    context.fieldLabel = std::move(focus.fieldLabel);
    context.surroundingContext = std::move(focus.surroundingContext);
    context.appName = raw.appName.value_or(std::string());
    context.pageTitle = raw.windowTitle.value_or(std::string());
    context.hostname = raw.hostname;
    context.visibleText = scoreVisibleText(raw);
    context.highlightedText = raw.selectedText;
    return context;
}

} // namespace oracle_core
