#include "OverlayHighlightKit/ax_bridge.h"

#include "OverlayHighlightKit/tests/fixture_tree.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace OverlayHighlightKit {
namespace {

using testing::FixtureTree;

struct SelectionFixture
{
    std::shared_ptr<FixtureTree> tree = std::make_shared<FixtureTree>(4242);
    AXElementRef application = tree->add();
    AXElementRef window = tree->add(application);
    std::optional<qint32> active = 1;
    int activations = 0;
    int copies = 0;
    QTemporaryDir folder;

    std::unique_ptr<AXBridge> bridge(std::shared_ptr<AppTarget> target)
    {
        tree->setApplication(application);
        tree->setElement(application, u"AXFocusedWindow"_qs, window);
        AXBridgeEnvironment environment;
        environment.reader = tree;
        environment.isTrusted = [] { return true; };
        environment.runningProcesses = [](const QString&) { return std::vector<qint32>{4242}; };
        environment.activeProcess = [this] { return active; };
        environment.activate = [this](qint32) {
            ++activations;
            active = 4242;
            return true;
        };
        environment.copySelection = [this](const QString&, std::chrono::milliseconds) {
            ++copies;
            return std::optional<QString>(u"copied"_qs);
        };
        environment.captureFolder = folder.path();
        auto made = AXBridge::make(std::move(target), environment);
        made->sleep = [](std::chrono::milliseconds) {};
        return made;
    }
};

TEST(AXBridgeSelection, OverrideWinsWithoutAnyQuery)
{
    SelectionFixture f;
    auto bridge = f.bridge(std::make_shared<SlackTarget>());
    bridge->selectedTextOverride = u"  hello \n"_qs;
    const int before = f.tree->reads();
    EXPECT_EQ(bridge->readSelectedText(), u"hello"_qs);
    EXPECT_EQ(f.tree->reads(), before);
}

TEST(AXBridgeSelection, FocusedElementThenWindowTreeThenActivationThenFallback)
{
    SelectionFixture f;
    auto bridge = f.bridge(std::make_shared<SlackTarget>());
    const auto field = f.tree->add(f.window, {{u"AXSelectedText"_qs, u""_qs}});
    f.tree->setElement(f.application, u"AXFocusedUIElement"_qs, field);
    EXPECT_EQ(bridge->readSelectedText(), u"copied"_qs);
    EXPECT_EQ(f.activations, 1);
    EXPECT_EQ(f.copies, 1);

    // A block whose selection is only its paragraphs' U+FFFC stands for the text below it.
    const auto block = f.tree->add(f.window, {{u"AXSelectedText"_qs, u"\ufffc"_qs}});
    const auto deep = f.tree->add(f.tree->add(block), {{u"AXSelectedText"_qs, u"in the tree"_qs}});
    EXPECT_EQ(bridge->readSelectedText(), u"in the tree"_qs);
    f.tree->set(field, u"AXSelectedText"_qs, u"focused"_qs);
    f.tree->set(field, u"AXSelectedTextRange"_qs, AccessibilityKit::AXRange{4, 7});
    EXPECT_EQ(bridge->readSelectedText(), u"focused"_qs);
    const auto focused = bridge->selection().focusedElementSelection();
    ASSERT_TRUE(focused.has_value());
    EXPECT_EQ(focused->range, (std::pair<qint64, qint64>{4, 7}));
    Q_UNUSED(deep);
}

TEST(AXBridgeSelection, TargetsReadByAccessibilityAreNeverActivated)
{
    SelectionFixture f;
    auto bridge = f.bridge(std::make_shared<PreviewTarget>());
    EXPECT_FALSE(bridge->readSelectedText().has_value());
    EXPECT_EQ(f.activations, 0);
    EXPECT_EQ(f.copies, 0);
}

TEST(AXBridgeSelection, ContainingElementChoosesByTheClipRectangle)
{
    SelectionFixture f;
    auto bridge = f.bridge(std::make_shared<PreviewTarget>());
    const auto left = f.tree->add(f.window, {{u"AXValue"_qs, u"the quick brown fox"_qs}});
    f.tree->setFrame(left, {0, 0, 200, 100});
    const auto right = f.tree->add(f.window, {{u"AXValue"_qs, u"a quick\nbrown dog"_qs}});
    f.tree->setFrame(right, {400, 0, 200, 100});
    EXPECT_FALSE(bridge->selection().elementContainingText(f.window, u"quick"_qs, std::nullopt, 8).has_value());
    EXPECT_EQ(bridge->selection().elementContainingText(f.window, u"quick"_qs, QRectF(350, 0, 400, 100), 8)->element,
              right);
    EXPECT_EQ(bridge->selection().elementContainingText(f.window, u"quick"_qs, QRectF(0, 0, 500, 100), 8)->element,
              left);
    // A newline in the value stands for the space of the selection.
    const auto found = bridge->selection().elementContainingText(f.window, u"quick brown dog"_qs, std::nullopt, 8);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->element, right);
    EXPECT_EQ(found->location, 2);
}

TEST(AXBridgeSelection, AnchorProbesAndBounds)
{
    SelectionFixture f;
    auto bridge = f.bridge(std::make_shared<PreviewTarget>());
    QString text;
    for (int i = 0; i < 15; ++i)
        text += u"abcdefghi "_qs;
    const auto element = f.tree->add(f.window, {{u"AXValue"_qs, u"xx"_qs + text}});
    f.tree->setFrame(element, {10, 10, 500, 300});
    f.tree->setBoundsForRange(element, [](AccessibilityKit::AXRange range) -> std::optional<AccessibilityKit::AXRect> {
        return AccessibilityKit::AXRect{{double(range.location) * 7, 40}, {7, 14}};
    });
    const auto anchor = bridge->selection().selectionAnchorBounds(f.window, text, std::nullopt);
    ASSERT_TRUE(anchor.has_value());
    EXPECT_EQ(anchor->prefixLength, 120);
    EXPECT_EQ(anchor->rect, QRectF(14, 40, 7, 14));
    EXPECT_FALSE(bridge->selection().selectionAnchorBounds(f.window, u"abcdefghi abcd"_qs, std::nullopt).has_value());
}

TEST(AXBridgeSelection, SpanningSelectionMatchesFullThenPartialLeaves)
{
    SelectionFixture f;
    auto bridge = f.bridge(std::make_shared<PreviewTarget>());
    QStringList lines;
    bridge->debugSink = [&lines](const QString& line) { lines.append(line); };
    bridge->debugOptions = AXBridgeDebugOptions::standard();
    // A transcript whose group repeats its messages' text is not a leaf; its messages are.
    const auto transcript = f.tree->add(f.window, {{u"AXValue"_qs, u"First message. Second one here"_qs}});
    const auto first = f.tree->add(transcript, {{u"AXValue"_qs, u"First message."_qs}});
    f.tree->setFrame(first, {10, 10, 300, 20});
    const auto second = f.tree->add(transcript, {{u"AXValue"_qs, u"Second one here"_qs}});
    f.tree->setFrame(second, {10, 40, 300, 20});
    const auto sidebar = f.tree->add(f.window, {{u"AXValue"_qs, u"Channels"_qs}});
    f.tree->setFrame(sidebar, {-400, 10, 100, 20});
    std::vector<AXSelectionReader::LeafTextElement> leaves;
    bridge->selection().collectValueElements(f.window, QRectF(0, 0, 800, 600), std::nullopt, 40, leaves);
    ASSERT_EQ(leaves.size(), 2U);
    const auto words = bridge->selection().multiElementSelectionWords(f.window, u"First message.\nSecond one"_qs,
                                                                      QRectF(0, 0, 800, 600));
    ASSERT_TRUE(words.has_value());
    ASSERT_EQ(words->size(), 4U);
    EXPECT_EQ((*words)[1].text, u"message"_qs);
    EXPECT_EQ((*words)[2].element, second);
    EXPECT_EQ((*words)[3].text, u"one"_qs);
    EXPECT_TRUE(lines.contains(u"  Match[0]: FULL valueLen=14 words=2 value=First message."_qs));
    EXPECT_TRUE(lines.contains(u"Multi-element selection: 2 text elements, 4 words matched"_qs));
}

TEST(AXBridgeSelection, StaticTextsAndDocuments)
{
    SelectionFixture f;
    auto bridge = f.bridge(std::make_shared<PreviewTarget>());
    const auto label = f.tree->add(f.window, {{u"AXRole"_qs, u"AXStaticText"_qs}, {u"AXValue"_qs, u"Label"_qs}});
    f.tree->add(label, {{u"AXRole"_qs, u"AXHeading"_qs}, {u"AXValue"_qs, u"Inner"_qs}});
    f.tree->add(f.window, {{u"AXRole"_qs, u"AXTextArea"_qs}, {u"AXValue"_qs, u"editable"_qs}});
    f.tree->add(f.window, {{u"AXRole"_qs, u"AXGroup"_qs}, {u"AXValue"_qs, u"typed"_qs}, {u"AXIsEditable"_qs, true}});
    TextElementList texts;
    bridge->selection().collectStaticTextElements(f.window, texts, 40);
    ASSERT_EQ(texts.size(), 2U);
    EXPECT_EQ(texts[1].second, u"Inner"_qs);

    const std::pair<QString, bool> documents[] = {{u"file:///home/u/Report.PDF"_qs, true},
                                                  {u"/home/u/paper.pdf"_qs, true},
                                                  {u"https://example.org/a.pdf"_qs, false},
                                                  {u"file:///home/u/notes.txt"_qs, false}};
    for (const auto& [document, local] : documents) {
        f.tree->set(f.window, u"AXDocument"_qs, document);
        EXPECT_EQ(bridge->selection().pdfDocumentPath(f.window).has_value(), local) << document.toStdString();
    }
}

TEST(AXBridgeSelection, HugeValuesAreNeverRead)
{
    SelectionFixture f;
    auto bridge = f.bridge(std::make_shared<PreviewTarget>());
    const auto element = f.tree->add(f.window, {{u"AXValue"_qs, u"short"_qs}});
    f.tree->set(element, u"AXNumberOfCharacters"_qs, qint64(2'000'000));
    EXPECT_FALSE(textValue(*f.tree, element).has_value());
    f.tree->set(element, u"AXNumberOfCharacters"_qs, qint64(5));
    EXPECT_EQ(textValue(*f.tree, element), u"short"_qs);
}

} // namespace
} // namespace OverlayHighlightKit

namespace OverlayHighlightKit {
namespace {

TEST(TextElementDebugListing, RowsFromTheTopThenUnframedByText)
{
    std::vector<AXTextElementDebugInfo> entries = {
        {u"AXStaticText"_qs, {}, {}, u"zeta"_qs, std::nullopt},
        {u"AXStaticText"_qs, {}, {}, u"right"_qs, QRectF(200, 10.5, 10, 10)},
        {u"AXStaticText"_qs, {}, {}, u"alpha"_qs, std::nullopt},
        {u"AXStaticText"_qs, {}, {}, u"left"_qs, QRectF(100, 10, 10, 10)},
        {u"AXStaticText"_qs, {}, {}, u"lower"_qs, QRectF(0, 11.5, 10, 10)},
    };
    sortDebugInfoInReadingOrder(entries);
    QStringList order;
    for (const auto& entry : entries)
        order.append(entry.value);
    EXPECT_EQ(order, (QStringList{u"left"_qs, u"right"_qs, u"lower"_qs, u"alpha"_qs, u"zeta"_qs}));
}

TEST(TextElementDebugListing, ListsTheWindowsStaticTexts)
{
    SelectionFixture f;
    auto bridge = f.bridge(std::make_shared<PreviewTarget>());
    const auto label = f.tree->add(
        f.window,
        {{u"AXRole"_qs, u"AXStaticText"_qs}, {u"AXValue"_qs, u"Title"_qs}, {u"AXIdentifier"_qs, u"heading"_qs}});
    f.tree->setFrame(label, {10, 10, 100, 20});
    const auto listing = bridge->textElementDebugInfo();
    ASSERT_EQ(listing.size(), 1U);
    EXPECT_EQ(listing[0].role, u"AXStaticText"_qs);
    EXPECT_EQ(listing[0].identifier, u"heading"_qs);
    EXPECT_FALSE(listing[0].description.has_value());
    EXPECT_EQ(listing[0].frame, QRectF(10, 10, 100, 20));
}

} // namespace
} // namespace OverlayHighlightKit
