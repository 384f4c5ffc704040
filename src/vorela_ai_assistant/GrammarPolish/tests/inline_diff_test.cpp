#include "GrammarPolish/grammar_polish_inline_diff.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <gtest/gtest.h>

namespace vorela::grammarpolish {
namespace {

using namespace GrammarPolishInlineDiff;
using Kind = GrammarPolishDiffSegmentKind;

TEST(InlineDiff, ChangedSegmentsLeaveTheirOuterWhiteSpaceUnmarked)
{
    struct Case
    {
        Kind kind;
        QString text;
        QList<StyledRun> expected;
    };
    const Case cases[] = {
        {Kind::inserted,
         QStringLiteral(" very "),
         {{Kind::unchanged, QStringLiteral(" ")},
          {Kind::inserted, QStringLiteral("very")},
          {Kind::unchanged, QStringLiteral(" ")}}},
        {Kind::deleted, QStringLiteral("old "), {{Kind::deleted, QStringLiteral("old")}, {Kind::unchanged, " "}}},
        {Kind::inserted, QStringLiteral("  "), {{Kind::unchanged, QStringLiteral("  ")}}},
        {Kind::deleted, QStringLiteral("\r\n"), {{Kind::unchanged, QStringLiteral("\r\n")}}},
        {Kind::unchanged, QStringLiteral(" same "), {{Kind::unchanged, QStringLiteral(" same ")}}},
        // Combining marks and emoji count as one character each.
        {Kind::inserted,
         QStringLiteral("\tcafe\u0301 \U0001F44D\U0001F3FD\n"),
         {{Kind::unchanged, QStringLiteral("\t")},
          {Kind::inserted, QStringLiteral("cafe\u0301 \U0001F44D\U0001F3FD")},
          {Kind::unchanged, QStringLiteral("\n")}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(makeRuns(c.kind, c.text), c.expected);
    }
}

QString joined(const QList<StyledRun>& runs)
{
    QString text;
    for (const StyledRun& run : runs)
        text += run.text;
    return text;
}

TEST(InlineDiff, WithoutDeletionsTheTextIsTheRevisedOne)
{
    const QString source = QStringLiteral("Teh quick brown fox <img src=x> jumpd.");
    const QString revised = QStringLiteral("The quick fox <img src=y> jumped &amp; ran.");
    EXPECT_EQ(joined(runs(source, revised, false)), revised);
    const QList<StyledRun> withDeletions = runs(source, revised, true);
    EXPECT_TRUE(std::any_of(withDeletions.begin(), withDeletions.end(),
                            [](const StyledRun& r) { return r.kind == Kind::deleted && r.text == "brown"; }));
    for (qsizetype i = 1; i < withDeletions.size(); ++i)
        EXPECT_NE(withDeletions[i].kind, withDeletions[i - 1].kind) << "neighbours are merged";
    EXPECT_TRUE(runs(QString(), QString(), true).isEmpty());
}

TEST(InlineDiff, TheLastCallIsRememberedByAllThreeArguments)
{
    const QString source = QStringLiteral("one two three");
    const QString revised = QStringLiteral("one 2 three");
    const int before = computations();
    const QList<StyledRun> first = runs(source, revised, true);
    EXPECT_EQ(runs(source, revised, true), first);
    EXPECT_EQ(computations(), before + 1);
    runs(source, revised, false);
    EXPECT_EQ(computations(), before + 2);
    runs(source, revised, true);
    EXPECT_EQ(computations(), before + 3);
}

TEST(InlineDiff, TheDocumentHoldsOneFormatPerRunAndParsesNoMarkup)
{
    const QList<StyledRun> diff = {
        {Kind::unchanged, QStringLiteral("<b>keep</b> ")},
        {Kind::deleted, QStringLiteral("&lt;gone")},
        {Kind::inserted, QStringLiteral("<img src=\"file:///x.png\">\u05E9\u05DC\u05D5\u05DD")}};
    QTextDocument document;
    document.setPlainText(QStringLiteral("stale"));
    const RunStyle style{QFont(QStringLiteral("DejaVu Sans")), Qt::black, Qt::gray, Qt::green};
    fill(document, diff, style);
    EXPECT_EQ(document.toPlainText(), joined(diff));
    QList<QTextFragment> fragments;
    for (auto it = document.begin().begin(); !it.atEnd(); ++it)
        fragments << it.fragment();
    ASSERT_EQ(fragments.size(), 3);
    EXPECT_EQ(fragments[0].charFormat().foreground().color(), QColor(Qt::black));
    EXPECT_FALSE(fragments[0].charFormat().fontStrikeOut());
    EXPECT_EQ(fragments[0].charFormat().fontWeight(), QFont::Medium);
    EXPECT_EQ(fragments[1].charFormat().foreground().color(), QColor(Qt::gray));
    EXPECT_TRUE(fragments[1].charFormat().fontStrikeOut());
    EXPECT_EQ(fragments[2].charFormat().foreground().color(), QColor(Qt::green));
    EXPECT_EQ(fragments[2].charFormat().fontWeight(), QFont::DemiBold);
    EXPECT_EQ(fragments[2].charFormat().font().pixelSize(), 14);
    EXPECT_FALSE(fragments[2].charFormat().isImageFormat());
    EXPECT_EQ(document.begin().blockFormat().lineHeight(), 2);
}

} // namespace
} // namespace vorela::grammarpolish
