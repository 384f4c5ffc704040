#include "OverlayHighlightKit/app_targets.h"

#include "OverlayHighlightKit/tests/fixture_tree.h"

#include <gtest/gtest.h>

namespace OverlayHighlightKit {
namespace {

using testing::FixtureTree;

TEST(AppTargets, BubbleDescriptionsLoseOnePrefix)
{
    const struct
    {
        QString description;
        QString expected;
    } cases[] = {
        {u"\u200e\u200eYour voice message, 0:14"_qs, u"0:14"_qs},
        {u"photo, Beach at noon"_qs, u"Beach at noon"_qs},
        {u"Your message, message, hello"_qs, u"message, hello"_qs},
        {u"plain text"_qs, u"plain text"_qs},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WhatsAppTarget::cleanBubbleDescription(c.description), c.expected) << c.description.toStdString();
}

TEST(AppTargets, WhatsAppCollectsBubbleChildrenAndStopsAtTheCell)
{
    FixtureTree tree;
    const auto window = tree.add();
    const auto table = tree.add(window);
    const auto cell = tree.add(table, {{u"AXIdentifier"_qs, u"WAMessageBubbleTableViewCell"_qs}});
    const auto text = tree.add(
        cell, {{u"AXRole"_qs, u"AXGenericElement"_qs}, {u"AXDescription"_qs, u"Your message, see you at 5"_qs}});
    tree.add(cell, {{u"AXRole"_qs, u"AXGenericElement"_qs}, {u"AXDescription"_qs, u""_qs}});
    tree.add(cell, {{u"AXRole"_qs, u"AXButton"_qs}, {u"AXDescription"_qs, u"React"_qs}});
    const auto below = tree.add(cell, {{u"AXRole"_qs, u"AXGroup"_qs}});
    tree.add(below, {{u"AXRole"_qs, u"AXGenericElement"_qs}, {u"AXDescription"_qs, u"nested"_qs}});
    const WhatsAppTarget target(u"whatsapp"_qs);
    const auto found = target.textElements(tree, window);
    ASSERT_TRUE(found.has_value());
    ASSERT_EQ(found->size(), 1U);
    EXPECT_EQ(found->front().first, text);
    EXPECT_EQ(found->front().second, u"see you at 5"_qs);

    FixtureTree emptyCells;
    const auto other = emptyCells.add();
    const auto emptyCell = emptyCells.add(other, {{u"AXIdentifier"_qs, u"WAMessageBubbleTableViewCell"_qs}});
    emptyCells.add(emptyCell, {{u"AXRole"_qs, u"AXGenericElement"_qs}, {u"AXDescription"_qs, u""_qs}});
    EXPECT_FALSE(target.textElements(emptyCells, other).has_value());
}

TEST(AppTargets, MessagesClipRunsFromTheRecipientFieldToTheEntryField)
{
    FixtureTree tree;
    const auto window = tree.add();
    tree.setFrame(window, {0, 0, 1000, 800});
    const auto transcript = tree.add(window, {{u"AXIdentifier"_qs, u"TranscriptCollectionView"_qs}});
    tree.setFrame(transcript, {300, 50, 700, 700});
    const MessagesTarget target(u"messages"_qs);
    EXPECT_EQ(target.contentClipRect(tree, window), QRectF(300, 50, 700, 700));

    const auto to = tree.add(window, {{u"AXDescription"_qs, u"To:"_qs}});
    tree.setFrame(to, {300, 50, 700, 30});
    const auto entry = tree.add(window, {{u"AXIdentifier"_qs, u"MessageEntryView"_qs}});
    tree.setFrame(entry, {300, 700, 700, 50});
    EXPECT_EQ(target.contentClipRect(tree, window), QRectF(300, 80, 700, 620));

    FixtureTree bare;
    const auto lone = bare.add();
    bare.setFrame(lone, {5, 5, 10, 10});
    EXPECT_EQ(target.contentClipRect(bare, lone), QRectF(5, 5, 10, 10));
}

TEST(AppTargets, DefaultsAndPerTargetReads)
{
    FixtureTree tree;
    const auto window = tree.add({},
                                 {{u"AXTitle"_qs, u"report.pdf — Document Viewer"_qs},
                                  {u"AXDocument"_qs, u"file:///tmp/report.pdf"_qs},
                                  {u"AXValue"_qs, u"value"_qs},
                                  {u"AXDescription"_qs, u"description"_qs}});
    const auto pane = tree.add(window, {{u"AXRole"_qs, u"AXScrollArea"_qs}});
    tree.setFrame(pane, {10, 40, 600, 500});
    const SlackTarget slack;
    EXPECT_EQ(slack.bundleIdentifier(), u"slack"_qs);
    EXPECT_EQ(slack.windowIdentity(tree, window), u"report.pdf — Document Viewer"_qs);
    EXPECT_EQ(slack.contentClipRect(tree, window), QRectF(10, 40, 600, 500));
    EXPECT_EQ(slack.elementText(tree, window), u"value"_qs);
    EXPECT_TRUE(slack.prefersTextRecognition());
    const PreviewTarget preview;
    EXPECT_EQ(preview.bundleIdentifier(), u"org.gnome.Evince"_qs);
    EXPECT_EQ(preview.windowIdentity(tree, window), u"file:///tmp/report.pdf"_qs);
    EXPECT_FALSE(preview.selectionColorRGB().has_value());
    EXPECT_FALSE(preview.fallbackSelectedText([](const QString&, auto) { return u"copied"_qs; }).has_value());
    EXPECT_EQ(ChatGPTTarget(u"chat"_qs).elementText(tree, window), u"description"_qs);
}

TEST(AppTargets, CopyFallbackNamesTheTargetAndItsWait)
{
    QString asked;
    std::chrono::milliseconds waited{};
    const CopySelectionCommand copy = [&](const QString& id, std::chrono::milliseconds wait) {
        asked = id;
        waited = wait;
        return std::optional<QString>(u"copied text"_qs);
    };
    EXPECT_EQ(SlackTarget().fallbackSelectedText(copy), u"copied text"_qs);
    EXPECT_EQ(asked, u"slack"_qs);
    EXPECT_EQ(waited, std::chrono::milliseconds(1600));
    EXPECT_FALSE(SlackTarget().fallbackSelectedText({}).has_value());
}

} // namespace
} // namespace OverlayHighlightKit
