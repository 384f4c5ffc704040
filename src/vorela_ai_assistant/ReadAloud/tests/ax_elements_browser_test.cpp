#include "read_aloud_test_support.h"

namespace vorela::readaloud {
namespace {

using namespace std::chrono_literals;
using namespace testing;
using Kind = AXFailure::Kind;

const QString selectedText = QStringLiteral("AXSelectedText");
const QString selectedRange = QStringLiteral("AXSelectedTextRange");

class AXElementsBrowserTest : public ScriptedAppTest
{
protected:
    std::optional<QString> selection(const QString& path) { return run(browser.selectedText(ref(path))); }
    std::optional<QString> search(const QString& path, std::shared_ptr<SearchBudget> budget)
    {
        return run(browser.searchSubtree(ref(path), 0, 6, std::move(budget)));
    }
    std::shared_ptr<SearchBudget> budget(int nodes = 200)
    {
        return std::make_shared<SearchBudget>(nodes, 100ms, clock);
    }
};

TEST_F(AXElementsBrowserTest, readsTheRangeWhenTheSelectedTextIsEmpty)
{
    set("/f", selectedText, QString());
    set("/f", selectedRange, Bus::TextRange{2, 5});
    set("/f", QStringLiteral("AXStringForRange"), QStringLiteral("hello"));
    EXPECT_EQ(selection("/f"), QStringLiteral("hello"));
}

TEST_F(AXElementsBrowserTest, readsTheTextMarkerRangeWhenTheRangeIsEmpty)
{
    set("/f", selectedRange, Bus::TextRange{2, 0});
    const Bus::TextPositionRange markers{{handle("/f"), 2}, {handle("/f"), 7}};
    set("/f", QStringLiteral("AXSelectedTextMarkerRange"), markers);
    set("/f", QStringLiteral("AXStringForTextMarkerRange"), QStringLiteral("world"));
    EXPECT_EQ(selection("/f"), QStringLiteral("world"));
}

TEST_F(AXElementsBrowserTest, keepsOnlyTransportFailures)
{
    set("/f", selectedText, QStringLiteral("x"));
    bus.setLatency(appBus, 2s);
    // The bus call misses its messaging time-out first (as AT-SPI's NoReply does).
    EXPECT_EQ(selection("/f"), std::nullopt);
    EXPECT_EQ(browser.lastTransportFailure(), AXFailure(Kind::cannotComplete));

    bus.setLatency(appBus, 0ms);
    EXPECT_EQ(run(browser.elementAttribute(QStringLiteral("AXParent"), ref("/f"))), std::nullopt);
    EXPECT_EQ(browser.lastTransportFailure(), AXFailure(Kind::cannotComplete)) << "noValue is not recorded";
    browser.resetTransportFailure();
    EXPECT_EQ(browser.lastTransportFailure(), std::nullopt);
}

TEST_F(AXElementsBrowserTest, findsASelectionFourGroupsDownButNotBelowAButton)
{
    node("/w", "AXWindow", {"/btn", "/g1"});
    node("/btn", "AXButton", {"/under-button"});
    set("/under-button", selectedText, QStringLiteral("hidden"));
    node("/g1", "AXGroup", {"/g2"});
    node("/g2", "AXGroup", {"/g3"});
    node("/g3", "AXGroup", {"/g4"});
    node("/g4", "AXTextArea");
    set("/g4", selectedText, QStringLiteral("deep"));
    EXPECT_EQ(search("/w", budget()), QStringLiteral("deep"));
}

TEST_F(AXElementsBrowserTest, searchesTheRootWhateverItsRole)
{
    node("/w", "AXButton", {"/t"});
    set("/t", selectedText, QStringLiteral("below"));
    EXPECT_EQ(search("/w", budget()), QStringLiteral("below"));
}

TEST_F(AXElementsBrowserTest, readsDepthFiveButNotDepthSix)
{
    const QStringList chain = {"/d0", "/d1", "/d2", "/d3", "/d4", "/d5", "/d6"};
    for (qsizetype i = 0; i < chain.size(); ++i)
        node(chain[i], "AXGroup", i + 1 < chain.size() ? QStringList{chain[i + 1]} : QStringList{});
    set("/d6", selectedText, QStringLiteral("too deep"));
    EXPECT_EQ(search("/d0", budget()), std::nullopt);
    set("/d5", selectedText, QStringLiteral("deepest read"));
    EXPECT_EQ(search("/d0", budget()), QStringLiteral("deepest read"));
}

TEST_F(AXElementsBrowserTest, stopsWhenTheNodeBudgetOrTheDeadlineIsSpent)
{
    node("/w", "AXWindow", {"/a", "/b"});
    node("/a", "AXGroup");
    node("/b", "AXGroup");
    set("/b", selectedText, QStringLiteral("third node"));
    EXPECT_EQ(search("/w", budget(2)), std::nullopt);
    EXPECT_EQ(search("/w", budget(3)), QStringLiteral("third node"));

    auto late = budget();
    clock.advance(100ms);
    EXPECT_EQ(search("/w", late), std::nullopt);
}

// Menus as GTK shows them: bar items are menus holding their items directly.
class CopyMenuTest : public AXElementsBrowserTest
{
protected:
    void menuBar(const QStringList& barItems)
    {
        set(application().element.path, QStringLiteral("AXMenuBar"), handle("/bar"));
        node("/bar", "AXMenuBar", barItems);
    }
    void barItem(const QString& path, const QString& title, const QStringList& items, const QString& role = "AXMenu")
    {
        node(path, role, items);
        set(path, QStringLiteral("AXTitle"), title);
    }
    void item(const QString& path, const QString& title, const QString& character)
    {
        node(path, "AXMenuItem");
        set(path, QStringLiteral("AXTitle"), title);
        if (!character.isEmpty())
            set(path, QStringLiteral("AXMenuItemCmdChar"), character);
    }
    bool press() { return run(browser.pressCopyMenuItem(application())); }
};

TEST_F(CopyMenuTest, pressesTheCopyItemOfTheEditMenu)
{
    struct Case
    {
        const char* menu;
        const char* copy;
    };
    for (const Case& c : {Case{"Edit", "Copy"}, Case{"Bearbeiten", "Kopieren"}}) {
        menuBar({"/file", "/edit"});
        barItem("/file", "File", {"/close"});
        item("/close", "Close", "w");
        barItem("/edit", QString::fromUtf8(c.menu), {"/cut", "/copy"});
        item("/cut", "Cut", "x");
        item("/copy", QString::fromUtf8(c.copy), "c");
        const qsizetype before = pressedPaths().size();
        EXPECT_TRUE(press()) << c.menu;
        EXPECT_EQ(pressedPaths().mid(before), QStringList{"/copy"}) << c.menu;
    }
}

TEST_F(CopyMenuTest, findsTheEditMenuAsTheFirstChildMenuOfABarItem)
{
    menuBar({"/edit"});
    barItem("/edit", "Edit", {"/menu"}, "AXMenuBarItem");
    node("/menu", "AXMenu", {"/copy"});
    item("/copy", "Copy", "C");
    EXPECT_TRUE(press());
    EXPECT_EQ(pressedPaths(), QStringList{"/copy"});
}

TEST_F(CopyMenuTest, scansForTheFirstItemWithCommandCharacterCWhenTitlesDoNotMatch)
{
    menuBar({"/tools", "/edit"});
    barItem("/tools", "Werkzeuge", {"/capture"});
    item("/capture", "Capture", "k");
    barItem("/edit", "Redigera", {"/copy-link", "/copy"});
    item("/copy-link", "Copy link address", "c");
    item("/copy", "Kopiera", "c");
    EXPECT_TRUE(press());
    EXPECT_EQ(pressedPaths(), QStringList{"/copy-link"});
}

TEST_F(CopyMenuTest, aFailedPressAnswersFalseWithoutTryingAnotherItem)
{
    menuBar({"/edit", "/other"});
    barItem("/edit", "Edit", {"/copy"});
    item("/copy", "Copy", "c");
    barItem("/other", "Other", {"/also"});
    item("/also", "Also", "c");
    bus.setActionFailure(handle("/copy"), QStringLiteral("AXPress"), Bus::Status::cannotComplete);
    EXPECT_FALSE(press());
    EXPECT_EQ(pressedPaths(), QStringList{"/copy"});
}

TEST_F(CopyMenuTest, noMenuBarAnswersFalseAndRecordsNothing)
{
    fail(application().element.path, QStringLiteral("AXMenuBar"), Bus::Status::noValue);
    EXPECT_FALSE(press());
    EXPECT_EQ(browser.lastTransportFailure(), std::nullopt);
}

class PagedSelectionTest : public AXElementsBrowserTest
{
protected:
    // A text area on page `page` holding a selection at `location` with `text`.
    void page(const QString& page, qint64 location, const QString& text)
    {
        const QString area = page + QStringLiteral("/area");
        node(page, "AXGroup", {area});
        node(area, "AXTextArea");
        set(area, selectedRange, Bus::TextRange{location, text.size()});
        set(area, selectedText, text);
    }
    void layout(const QStringList& pages)
    {
        node("/focused", "AXTextArea");
        set("/focused", QStringLiteral("AXNumberOfCharacters"), qint64(100));
        set("/focused", QStringLiteral("AXValue"), QStringLiteral("part of it"));
        set("/focused", QStringLiteral("AXParent"), handle("/scroll"));
        node("/scroll", "AXScrollArea");
        set("/scroll", QStringLiteral("AXParent"), handle("/layout"));
        node("/layout", "AXLayoutArea", pages);
    }
};

TEST_F(PagedSelectionTest, joinsTheSlicesOfTwoPagesInDocumentOrder)
{
    layout({"/p4", "/p3"});
    page("/p3", 10, QStringLiteral("Hello, "));
    page("/p4", 17, QStringLiteral("world"));
    EXPECT_EQ(run(browser.pagedSelectionText(ref("/focused"))), QStringLiteral("Hello, world"));
}

TEST_F(PagedSelectionTest, answersNothingWhenTheValueHoldsEveryCharacter)
{
    layout({"/p3", "/p4"});
    page("/p3", 10, QStringLiteral("Hello, "));
    page("/p4", 17, QStringLiteral("world"));
    set("/focused", QStringLiteral("AXNumberOfCharacters"), qint64(10));
    EXPECT_EQ(run(browser.pagedSelectionText(ref("/focused"))), std::nullopt);
}

TEST(PagedSelectionAssembly, acceptsOnlyOneContinuousSelection)
{
    using S = PagedSelectionSlice;
    struct Case
    {
        const char* name;
        QList<S> slices;
        std::optional<QString> expected;
    };
    const QList<Case> cases = {
        {"ordered by location", {{5, 2, "cd"}, {3, 2, "ab"}}, QStringLiteral("abcd")},
        {"a repeat used once", {{3, 2, "ab"}, {3, 2, "ab"}, {5, 1, "c"}}, QStringLiteral("abc")},
        {"same place, other text", {{3, 2, "ab"}, {3, 2, "xy"}, {5, 1, "c"}}, std::nullopt},
        {"one slice", {{3, 2, "ab"}}, std::nullopt},
        {"a gap", {{3, 2, "ab"}, {6, 1, "c"}}, std::nullopt},
        {"length not the text's", {{3, 3, "ab"}, {6, 1, "c"}}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AXElementsBrowser::assembledText(c.slices), c.expected) << c.name;
}

} // namespace
} // namespace vorela::readaloud
