// The pure half of getContext over synthetic element trees: field type, label and surroundings,
// the visible-text regions and the caret split and host name the reader feeds it.
#include "oracle_core/context_assembly.h"
#include "oracle_core/context_reader.h"

#include <gtest/gtest.h>

namespace oracle_core {
namespace {

using Span = std::pair<std::size_t, std::size_t>;

Span spanOf(const ContextNode& n)
{
    return {n.childStart, n.childEnd};
}

ContextNode node(RoleKind kind, std::optional<std::size_t> parent = std::nullopt)
{
    ContextNode n;
    n.kind = kind;
    n.parent = parent;
    return n;
}

ContextNode textNode(RoleKind kind, std::string value, std::optional<std::size_t> parent = std::nullopt)
{
    ContextNode n = node(kind, parent);
    n.value = std::move(value);
    return n;
}

ContextNode titled(RoleKind kind, std::string title, std::optional<std::size_t> parent = std::nullopt)
{
    ContextNode n = node(kind, parent);
    n.title = std::move(title);
    return n;
}

RawContext withNodes(std::vector<ContextNode> nodes, std::optional<std::size_t> focused = std::nullopt)
{
    RawContext raw;
    raw.nodes = std::move(nodes);
    raw.focusedIndex = focused;
    computeChildSpans(raw.nodes);
    return raw;
}

TEST(ContextRoles, SubroleFirstThenRole)
{
    struct Case
    {
        std::optional<std::string> role;
        std::optional<std::string> subrole;
        RoleKind kind;
    };
    const std::vector<Case> cases = {
        {"AXTextField", "AXSearchField", RoleKind::searchField}, {"AXGroup", "AXHeadingLevel2", RoleKind::heading},
        {"AXHeading", std::nullopt, RoleKind::heading},          {"AXTextArea", std::nullopt, RoleKind::textArea},
        {"AXWebArea", "AXContentList", RoleKind::webArea},       {"AXLink", std::nullopt, RoleKind::link},
        {"AXTerminal", std::nullopt, RoleKind::other},           {std::nullopt, std::nullopt, RoleKind::other},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(classifyRole(c.role, c.subrole), c.kind) << c.role.value_or("-") << " " << c.subrole.value_or("-");
    }
}

TEST(ContextChildSpans, SpanDirectChildrenOnly)
{
    std::vector<ContextNode> nodes = {node(RoleKind::group), node(RoleKind::group, 0), node(RoleKind::staticText, 1),
                                      node(RoleKind::staticText, 0), node(RoleKind::group)};
    computeChildSpans(nodes);
    EXPECT_EQ(spanOf(nodes[0]), Span(1, 4));
    EXPECT_EQ(spanOf(nodes[1]), Span(2, 3));
    EXPECT_EQ(spanOf(nodes[2]), Span(0, 0));
    EXPECT_EQ(spanOf(nodes[4]), Span(0, 0));
}

TEST(ContextFocusFields, FieldTypeFromKindAndNames)
{
    struct Case
    {
        RoleKind kind;
        std::optional<std::string> hostname;
        std::optional<std::string> title;
        std::optional<std::string> appName;
        std::optional<std::string> bundleId;
        FieldType expected;
    };
    const std::vector<Case> cases = {
        // A search field stays one even in a chat application.
        {RoleKind::searchField, "app.slack.com", {}, {}, {}, FieldType::search},
        {RoleKind::textField, "app.slack.com", {}, {}, {}, FieldType::chat},
        // Chat is tested before mail.
        {RoleKind::textArea, {}, "Messages - Mail", {}, {}, FieldType::chat},
        {RoleKind::textField, {}, "Inbox (3) - GMAIL", {}, {}, FieldType::email},
        {RoleKind::textArea, {}, {}, {}, "org.mozilla.Thunderbird", FieldType::email},
        {RoleKind::textField, {}, {}, "Visual Studio Code", {}, FieldType::code},
        {RoleKind::textField, {}, "notes.txt - Notepad", {}, {}, FieldType::document},
        {RoleKind::textArea, {}, "Untitled", {}, {}, FieldType::document},
        {RoleKind::textField, {}, "Untitled", {}, {}, FieldType::form},
        {RoleKind::comboBox, {}, "Untitled", {}, {}, FieldType::unknown},
        // Not a text input: nothing is resolved, whatever the names say.
        {RoleKind::staticText, "app.slack.com", {}, {}, {}, FieldType::unknown},
    };
    for (const Case& c : cases) {
        RawContext raw = withNodes({node(c.kind)}, 0);
        raw.hostname = c.hostname;
        raw.windowTitle = c.title;
        raw.appName = c.appName;
        raw.bundleId = c.bundleId;
        EXPECT_EQ(resolveFocusFields(raw).fieldType, c.expected)
            << c.hostname.value_or("") << c.title.value_or("") << c.appName.value_or("") << c.bundleId.value_or("");
    }
    EXPECT_EQ(resolveFocusFields(withNodes({node(RoleKind::textField)})), FocusFields{});
}

TEST(ContextFocusFields, LabelPrefersPlaceholderThenDescription)
{
    struct Case
    {
        std::optional<std::string> placeholder;
        std::optional<std::string> description;
        std::optional<std::string> label;
    };
    const std::vector<Case> cases = {
        {"Write a reply", "Reply box", "Write a reply"},
        {"", "Reply box", "Reply box"},
        {std::nullopt, "", std::nullopt},
    };
    for (const Case& c : cases) {
        ContextNode field = node(RoleKind::textArea);
        field.placeholder = c.placeholder;
        field.description = c.description;
        EXPECT_EQ(resolveFocusFields(withNodes({field}, 0)).fieldLabel, c.label);
    }
}

TEST(ContextFocusFields, SurroundingsAreFourAncestorsThenDirectSiblings)
{
    const std::string tooLong(200, 'x');
    std::vector<ContextNode> nodes = {
        titled(RoleKind::group, "Fifth"), // 0: too far up
        titled(RoleKind::group, "Fourth", 0), // 1
        titled(RoleKind::group, "Third", 1), // 2
        node(RoleKind::group, 2), // 3: no title, still counts as a step
        titled(RoleKind::group, "Compose", 3), // 4: the parent
        titled(RoleKind::staticText, "To", 4), // 5
        titled(RoleKind::textArea, "Body", 4), // 6: focused, never its own surrounding
        titled(RoleKind::staticText, "Nested", 5), // 7: a grandchild of the parent
        titled(RoleKind::button, tooLong, 4), // 8
        titled(RoleKind::button, "Send", 4), // 9
    };
    const FocusFields fields = resolveFocusFields(withNodes(nodes, 6));
    EXPECT_EQ(fields.surroundingContext, "Compose | Third | Fourth | To | Send");

    EXPECT_EQ(
        resolveFocusFields(withNodes({node(RoleKind::group), node(RoleKind::textField, 0)}, 1)).surroundingContext,
        std::nullopt);
}

TEST(ContextVisibleText, RegionJoinsItsTextsAndATieGoesToTheHigherType)
{
    const RawContext raw = withNodes({node(RoleKind::group), textNode(RoleKind::heading, "Title", 0),
                                      textNode(RoleKind::staticText, "Body text here.", 0)});
    EXPECT_EQ(scoreVisibleText(raw), (std::vector<TextElement>{{ElementType::heading, "Title\nBody text here."}}));
}

TEST(ContextVisibleText, ItemsKeepReadableTextsMergeRepeatsAndTakeTheMajorityType)
{
    ContextNode link = titled(RoleKind::link, "Docs", 0);
    ContextNode labelled = titled(RoleKind::button, "Labelled", 0);
    labelled.description = "has a description";
    ContextNode dot = textNode(RoleKind::staticText, "Tiny words", 0);
    dot.frame = {10, 10, 1, 20};
    const RawContext raw = withNodes({
        node(RoleKind::group), textNode(RoleKind::staticText, "Hello world", 0),
        titled(RoleKind::heading, "Hello world", 0), // same text, higher type: replaces the first
        titled(RoleKind::button, "Send", 0), link, titled(RoleKind::image, "Logo", 0), // not a text kind
        textNode(RoleKind::staticText, "\u200B\u200B\u00AD", 0), // invisible only
        textNode(RoleKind::staticText, "  --- ", 0), // nothing alphanumeric
        labelled, // a button with a description is no item
        dot, // tiny
    });
    EXPECT_EQ(scoreVisibleText(raw), (std::vector<TextElement>{{ElementType::other, "Hello world\nSend\nDocs"}}));
}

TEST(ContextVisibleText, AtMostTwentyRegionsInDocumentOrder)
{
    std::vector<ContextNode> nodes;
    for (std::size_t i = 0; i < 25; ++i) {
        nodes.push_back(textNode(RoleKind::staticText, "para " + std::string(10 + i, char('a' + i))));
    }
    const std::vector<TextElement> elements = scoreVisibleText(withNodes(nodes));
    std::vector<TextElement> expected;
    // The longest texts score highest; the five shortest lose their place.
    for (std::size_t i = 5; i < 25; ++i) {
        expected.push_back({ElementType::paragraph, *nodes[i].value});
    }
    EXPECT_EQ(elements, expected);
    EXPECT_TRUE(scoreVisibleText(RawContext{}).empty());
}

// Twenty fillers of 30 bytes each score 1.5; a contender that outscores them takes one of the
// twenty places, one that is damped does not.
TEST(ContextVisibleText, DampingAndFocusDecideWhoTakesAPlace)
{
    struct Case
    {
        const char* name;
        std::size_t length;
        RoleKind container; // `other` for none
        NodeFrame frame;
        double windowWidth;
        bool focused;
        bool shown;
    };
    const std::vector<Case> cases = {
        {"plain", 60, RoleKind::other, {}, 0, false, true},
        {"inside an outline", 60, RoleKind::outline, {}, 0, false, false},
        {"narrow side column", 60, RoleKind::other, {0, 0, 100, 20}, 1000, false, false},
        {"wide at the centre", 60, RoleKind::other, {0, 0, 1000, 20}, 1000, false, true},
        {"tiny", 60, RoleKind::other, {0, 0, 500, 1}, 0, false, false},
        {"short", 24, RoleKind::other, {}, 0, false, false},
        {"short but focused", 24, RoleKind::other, {}, 0, true, true},
    };
    for (const Case& c : cases) {
        std::vector<ContextNode> nodes;
        for (int i = 0; i < 20; ++i) {
            nodes.push_back(textNode(RoleKind::staticText, "filler " + std::to_string(i) + std::string(21, 'f')));
        }
        std::optional<std::size_t> parent;
        if (c.container != RoleKind::other) {
            parent = nodes.size();
            nodes.push_back(node(c.container));
        }
        const std::string text = "contender" + std::string(c.length - 9, 'c');
        ContextNode contender = textNode(RoleKind::textArea, text, parent);
        contender.frame = c.frame;
        nodes.push_back(contender);
        RawContext raw = withNodes(nodes, c.focused ? std::optional(nodes.size() - 1) : std::nullopt);
        raw.windowFrame.width = c.windowWidth;
        const std::vector<TextElement> elements = scoreVisibleText(raw);
        ASSERT_EQ(elements.size(), 20U) << c.name;
        const bool shown = std::any_of(elements.begin(), elements.end(),
                                       [&](const TextElement& e) { return e.text == text; });
        EXPECT_EQ(shown, c.shown) << c.name;
    }
}

TEST(ContextAssembly, CarriesTheRawTextsAndEmptyNamesForAbsentOnes)
{
    RawContext raw = withNodes({node(RoleKind::textField)}, 0);
    raw.beforeCursor = "Hello ";
    raw.afterCursor = "world";
    raw.selectedText = "wor";
    raw.hostname = "example.org";
    const Context context = assembleContext(raw);
    EXPECT_EQ(context.beforeCursor, "Hello ");
    EXPECT_EQ(context.afterCursor, "world");
    EXPECT_EQ(context.highlightedText, "wor");
    EXPECT_EQ(context.hostname, "example.org");
    EXPECT_EQ(context.fieldType, FieldType::form);
    EXPECT_EQ(context.appName, "");
    EXPECT_EQ(context.pageTitle, "");
    EXPECT_TRUE(context.visibleText.empty());
}

TEST(ContextCaret, SplitsAtTheCaretInUtf16Units)
{
    struct Case
    {
        const char* name;
        std::string value;
        std::int64_t location;
        CaretSplit split;
    };
    const std::string lines = "0123456789\nsecond";
    const std::vector<Case> cases = {
        {"caret at the end", "hello", 5, {"hello", std::nullopt}},
        {"caret past the end", "hello", 9, {"hello", std::nullopt}},
        {"caret at the start", "hello", 0, {std::nullopt, "hello"}},
        {"a line feed is one unit", lines, 10, {"0123456789", "\nsecond"}},
        {"after the line feed", lines, 13, {"0123456789\nse", "cond"}},
        {"a character beyond the BMP counts two", "a\U0001F600b", 3, {"a\U0001F600", "b"}},
        {"accented letters count one", "caf\u00e9!", 4, {"caf\u00e9", "!"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(splitAtCaret(c.value, c.location), c.split) << c.name;
    }
}

TEST(ContextHostname, HttpHostsWithTheirPortOnly)
{
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"https://mail.example.com/inbox?x=1", "mail.example.com"},
        {"http://localhost:8080/notes/1", "localhost:8080"},
        {"https://example.org", "example.org"},
        {"file:///tmp/page.html", std::nullopt},
        {"https:///path", std::nullopt},
        {"HTTPS://EXAMPLE.ORG/", std::nullopt},
    };
    for (const auto& [address, host] : cases) {
        EXPECT_EQ(hostnameOf(address), host) << address;
    }
}

} // namespace
} // namespace oracle_core
