#include "ReadAloud/accessibility_text_extractor.h"
#include "ReadAloud/text_cleanup.h"

#include "read_aloud_test_support.h"

namespace vorela::readaloud {
namespace {

using namespace std::chrono_literals;
using namespace testing;

TEST(TextCleanup, shapesExtractedText)
{
    struct Case
    {
        QString raw;
        QString cleaned;
    };
    const QList<Case> cases = {
        {"two<b>words</b>", "two words"},
        {"a claim [12] stands", "a claim stands"},
        {"it&#39;s", "it's"},
        {"one\r\ntwo\rthree", "one\ntwo\nthree"},
        {"a\n\n\n\nb", "a\n\nb"},
        {"a \t b", "a b"},
        {"  a  \t\n\t  b  ", "a\nb"},
        {QString::fromUtf16(u"a\uFFFC\uFFFCb"), "a\nb"},
        {"   ", ""},
        // A range cut through a surrogate pair: the rest is still cleaned.
        {QString::fromUtf16(u"\xD83D<i>x</i>  y"), QString::fromUtf16(u"\uFFFD x y")},
        // A pair is kept, a lone half after it replaced.
        {QString::fromUtf16(u"ok \U0001F600 then \xDC00 end"), QString::fromUtf16(u"ok \U0001F600 then \uFFFD end")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cleanUpAccessibilityText(c.raw).toStdString(), c.cleaned.toStdString()) << c.raw.toStdString();
}

TEST(TextCleanup, findsLinksAnywhereInTheText)
{
    struct Case
    {
        const char* text;
        bool link;
    };
    const Case cases[] = {
        {"see https://example.org/page for more", true},
        {"visit www.example.net today", true},
        {"mail me at someone@example.com", true},
        {"the site example.com is down", true},
        {"user:pass@host.example.org/x", true},
        {"just words, e.g. nothing here", false},
        {"a file named notes.txt", false},
        {"version 1.2.3", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(containsLink(QString::fromUtf8(c.text)), c.link) << c.text;
}

// A mebibyte comes out whole, every line shaped as a line alone would be (the time it takes is
// the clean-up benchmark's).
TEST(TextCleanup, cleansAMebibyteWhole)
{
    QString text;
    const QString line = QStringLiteral("Some <b>bold</b> words [3] and it&#39;s   spaced \t out.\r\n");
    qsizetype lines = 0;
    while (text.size() < 512 * 1024) {
        text += line;
        ++lines;
    }
    const QString shaped = cleanUpAccessibilityText(line);
    ASSERT_FALSE(shaped.isEmpty());
    const CSTextContent content = AccessibilityTextExtractor::contentFrom(text);
    const QStringList out = content.value.split(QLatin1Char('\n'));
    ASSERT_EQ(out.size(), lines);
    EXPECT_EQ(out.count(shaped), lines) << out.first().toStdString();
}

class AccessibilityTextExtractorTest : public ScriptedAppTest
{
protected:
    AccessibilityTextExtractorTest()
    {
        set(rootPath(), QStringLiteral("AXFocusedUIElement"), handle("/field"));
        set(rootPath(), QStringLiteral("AXFocusedWindow"), handle("/window"));
        node("/field", "AXTextField");
        node("/window", "AXWindow", {"/pane"});
        node("/pane", "AXGroup", {"/label"});
        node("/label", "AXStaticText");
        bus.addApplication(1, bus.systemWideElement().busName);
        bus.setAttribute(bus.systemWideElement(), QStringLiteral("AXFocusedUIElement"), handle("/other"));
        node("/other", "AXTextField");
    }
    QString rootPath() const { return application().element.path; }
    AXExtraction extract() { return run(extractor.getContent(application())); }

    fdn::Logger logger{QStringLiteral("test")};
    AccessibilityTextExtractor extractor{browser,
                                         [this] {
        return AXElementRef{bus.systemWideElement(), 0, 0};
                                         },
                                         logger, clock};
};

TEST_F(AccessibilityTextExtractorTest, labelsTheFirstPlaceThatHoldsASelection)
{
    set("/label", QStringLiteral("AXSelectedText"), QStringLiteral("in the window"));
    EXPECT_EQ(extract().extractionMethod, QStringLiteral("ax_window_subtree"));
    set("/window", QStringLiteral("AXSelectedText"), QStringLiteral("window"));
    EXPECT_EQ(extract().extractionMethod, QStringLiteral("ax_window"));
    set("/field", QStringLiteral("AXSelectedText"), QStringLiteral("Read https://example.org now"));
    const AXExtraction focused = extract();
    EXPECT_EQ(focused.extractionMethod, QStringLiteral("ax_focused"));
    EXPECT_EQ(focused.content, (CSTextContent{CSContentMimeType::url, QStringLiteral("Read https://example.org now")}));
}

TEST_F(AccessibilityTextExtractorTest, fallsBackToTheDesktopsFocusedElement)
{
    fail(rootPath(), QStringLiteral("AXFocusedUIElement"), Bus::Status::noValue);
    fail(rootPath(), QStringLiteral("AXFocusedWindow"), Bus::Status::noValue);
    set("/other", QStringLiteral("AXSelectedText"), QStringLiteral("elsewhere"));
    const AXExtraction found = extract();
    EXPECT_EQ(found.extractionMethod, QStringLiteral("ax_system"));
    EXPECT_EQ(found.content.value, QStringLiteral("elsewhere"));
}

TEST_F(AccessibilityTextExtractorTest, aSelectionOfSpacesIsFoundAndComesBackEmpty)
{
    set("/field", QStringLiteral("AXSelectedText"), QStringLiteral("   "));
    const AXExtraction found = extract();
    EXPECT_EQ(found.extractionMethod, QStringLiteral("ax_focused"));
    EXPECT_EQ(found.content, (CSTextContent{CSContentMimeType::string, QString()}));
}

TEST_F(AccessibilityTextExtractorTest, throwsWhenNothingIsSelectedAnywhere)
{
    try {
        extract();
        FAIL() << "no error";
    } catch (const ContentSelectorServiceError& error) {
        EXPECT_EQ(error.localizedDescription(), QStringLiteral("No text found via AX"));
    }
    bool searchedTheWindow = false;
    for (const auto& call : bus.calls())
        searchedTheWindow |= call.element.path == QLatin1String("/label");
    EXPECT_TRUE(searchedTheWindow);
}

TEST_F(AccessibilityTextExtractorTest, aFocusedElementThatTimesOutIsNotedAndTheWindowStillRead)
{
    // The focused element lives in a hung helper process of the application.
    const QString helperBus = QStringLiteral(":1.9");
    bus.addApplication(501, helperBus);
    bus.setHung(helperBus, true);
    set(rootPath(), QStringLiteral("AXFocusedUIElement"), Bus::ElementHandle{helperBus, QStringLiteral("/hung")});
    bus.setAttribute({helperBus, QStringLiteral("/hung")}, QStringLiteral("AXRole"), QStringLiteral("AXTextArea"));
    set("/window", QStringLiteral("AXSelectedText"), QStringLiteral("window"));
    EXPECT_EQ(extract().extractionMethod, QStringLiteral("ax_window"));
    EXPECT_TRUE(browser.lastTransportFailure().has_value());
}

} // namespace
} // namespace vorela::readaloud
