#include "OverlayHighlightKit/ax_tree_dump.h"

#include "OverlayHighlightKit/tests/fixture_tree.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

namespace OverlayHighlightKit {
namespace {

using testing::FixtureTree;

AXTreeDumpOptions options(int maxDepth, int maxChildren, int maxLines, int preview = 40)
{
    return {maxDepth, maxChildren, maxLines, preview, true, true, true, true, true, true};
}

// A window with a list of five rows and a text; each row holds nothing.
struct Tree
{
    std::shared_ptr<FixtureTree> tree = std::make_shared<FixtureTree>();
    AXElementRef window = tree->add(std::nullopt, {{u"AXRole"_qs, u"AXWindow"_qs}, {u"AXTitle"_qs, u"Chat"_qs}});
    AXElementRef list = tree->add(window, {{u"AXRole"_qs, u"AXList"_qs}, {u"AXIdentifier"_qs, u""_qs}});
    AXElementRef text = tree->add(window, {{u"AXRole"_qs, u"AXStaticText"_qs}, {u"AXValue"_qs, u"two\nwords"_qs}});

    Tree()
    {
        tree->setFrame(window, {10.7, -3.2, 800.9, 600});
        tree->setFrame(text, {12, 20, 100, 18});
        for (int i = 0; i < 5; ++i)
            tree->add(list, {{u"AXRole"_qs, u"AXRow"_qs}});
    }
};

TEST(AXTreeDump, LinesIndentQuoteAndCountChildren)
{
    Tree t;
    const QStringList lines = dumpAXTree(*t.tree, t.window, options(3, 2, 100));
    EXPECT_EQ(lines,
              (QStringList{
                  u"- role=AXWindow title=\"Chat\" frame=(10,-3,800,600) children=2"_qs,
                  // An empty identifier stays out of the line.
                  u"  - role=AXList children=5"_qs,
                  u"    - role=AXRow children=0"_qs,
                  u"    - role=AXRow children=0"_qs,
                  u"    - [truncated children: 3]"_qs,
                  u"  - role=AXStaticText value=\"two\\nwords\" frame=(12,20,100,18) children=0"_qs,
              }));
}

TEST(AXTreeDump, BoundsOfDepthChildrenAndLines)
{
    Tree t;
    struct Case
    {
        AXTreeDumpOptions options;
        QStringList lines;
    };
    const Case cases[] = {
        // Below zero: nothing at all.
        {options(-1, 5, 10), {}},
        // No line allowed: only the mark.
        {options(3, 5, 0), {u"[truncated lines: exceeded 0]"_qs}},
        // At the deepest level: the full count, no children, no truncation line.
        {options(0, 5, 10), {u"- role=AXWindow title=\"Chat\" frame=(10,-3,800,600) children=2"_qs}},
        // No child visited and no truncated-children line.
        {options(3, 0, 10), {u"- role=AXWindow title=\"Chat\" frame=(10,-3,800,600) children=2"_qs}},
        {options(3, 5, 2),
         {u"- role=AXWindow title=\"Chat\" frame=(10,-3,800,600) children=2"_qs, u"  - role=AXList children=5"_qs,
          u"[truncated lines: exceeded 2]"_qs}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dumpAXTree(*t.tree, t.window, c.options), c.lines) << c.lines.join(u'|').toStdString();
    EXPECT_TRUE(snapshotAXTree(*t.tree, t.window, options(-1, 5, 10)).empty());
    EXPECT_TRUE(snapshotAXTree(*t.tree, t.window, options(3, 5, 0)).empty());
    // The snapshot's limit leaves no mark.
    EXPECT_EQ(snapshotAXTree(*t.tree, t.window, options(3, 5, 3)).size(), 3U);
}

TEST(AXTreeDump, AnElementMetAgainBelowItselfIsACycle)
{
    Tree t;
    const AXElementRef row = t.tree->children(t.list).front();
    // The row holds the list again.
    struct Looping final : AXElementReader
    {
        std::shared_ptr<FixtureTree> base;
        AXElementRef row, list;
        std::optional<AccessibilityKit::AXAttributeValue> attribute(const AXElementRef& e, const QString& n,
                                                                    AccessibilityKit::AXAttributeKind k) override
        {
            return base->attribute(e, n, k);
        }
        std::optional<AXElementRef> elementAttribute(const AXElementRef& e, const QString& n) override
        {
            return base->elementAttribute(e, n);
        }
        QList<AXElementRef> children(const AXElementRef& e) override
        {
            return e == row ? QList<AXElementRef>{list} : base->children(e);
        }
        std::optional<AccessibilityKit::AXAttributeValue> parameterized(const AXElementRef& e, const QString& n,
                                                                        const AccessibilityKit::AXParameterValue& p,
                                                                        AccessibilityKit::AXAttributeKind k) override
        {
            return base->parameterized(e, n, p, k);
        }
        std::optional<AXElementRef> applicationElement(qint32) override { return std::nullopt; }
    } reader;
    reader.base = t.tree;
    reader.row = row;
    reader.list = t.list;
    const QStringList lines = dumpAXTree(reader, t.list, options(10, 1, 100));
    EXPECT_EQ(lines,
              (QStringList{
                  u"- role=AXList children=5"_qs,
                  u"  - role=AXRow children=1"_qs,
                  u"    - role=AXList children=5"_qs,
                  u"      - [cycle]"_qs,
                  u"  - [truncated children: 4]"_qs,
              }));
    const auto nodes = snapshotAXTree(reader, t.list, options(10, 1, 100));
    ASSERT_EQ(nodes.size(), 3U);
    EXPECT_EQ(nodes[2].depth, 2);
    EXPECT_EQ(nodes[2].role, u"AXList"_qs);
}

TEST(AXTreeDump, LongTextsAreCutAfterEscaping)
{
    Tree t;
    const QString fifty = QString(50, QLatin1Char('a'));
    const std::pair<QString, QString> cases[] = {
        {fifty, u"\"aaaaaaaaaa...\""_qs},
        {QString(10, QLatin1Char('b')), u"\"bbbbbbbbbb\""_qs},
        // An escaped tab counts as two characters.
        {u"abcdefghi\tz"_qs, u"\"abcdefghi\\...\""_qs},
        // A combining mark stays with its letter.
        {u"e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301"_qs,
         u"\"e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301...\""_qs},
    };
    for (const auto& [value, shown] : cases) {
        t.tree->set(t.text, u"AXValue"_qs, value);
        const QStringList lines = dumpAXTree(*t.tree, t.text, options(0, 0, 5, 10));
        ASSERT_EQ(lines.size(), 1);
        EXPECT_TRUE(lines[0].contains(u"value="_qs + shown)) << lines[0].toStdString();
    }
}

TEST(AXTreeDump, SnapshotNodesKeepTextsAsReadAndCodeTheirFrame)
{
    Tree t;
    const auto nodes = snapshotAXTree(*t.tree, t.window, options(1, 5, 10));
    ASSERT_EQ(nodes.size(), 3U);
    EXPECT_EQ(nodes[1].identifier, u""_qs);
    EXPECT_EQ(nodes[2].value, u"two\nwords"_qs);
    EXPECT_EQ(nodes[0].childCount, 2);
    const QJsonObject object = fdn::JsonEncoder().toValue(nodes[2]).toObject();
    EXPECT_EQ(object.value(u"frame").toArray(), (QJsonArray{QJsonArray{12, 20}, QJsonArray{100, 18}}));
    EXPECT_FALSE(object.contains(u"identifier"));
    EXPECT_EQ(fdn::JsonDecoder().fromValue<AXTreeSnapshotNode>(object), nodes[2]);
    // Optional keys may be null; the three required ones may not be missing or mistyped.
    EXPECT_EQ(fdn::JsonDecoder().decode<AXTreeSnapshotNode>(
                  QByteArray(R"({"depth":1,"role":"AXRow","childCount":0,"title":null})")),
              (AXTreeSnapshotNode{1, u"AXRow"_qs, {}, {}, {}, {}, {}, {}, 0}));
    for (const char* bad : {R"({"role":"AXRow","childCount":0})", R"({"depth":1,"childCount":0})",
                            R"({"depth":1,"role":"AXRow"})", R"({"depth":"1","role":"AXRow","childCount":0})"})
        EXPECT_THROW(fdn::JsonDecoder().decode<AXTreeSnapshotNode>(QByteArray(bad)), fdn::DecodingError) << bad;
}

} // namespace
} // namespace OverlayHighlightKit
