// The reading's character count and length cap against the boundary finder over the whole text:
// plain runs walked directly and marks, CR LF, emoji sequences, flags and other scripts through
// the finder give the same characters.
#include "Playback/reading_text_p.h"

#include <QTextBoundaryFinder>

#include <gtest/gtest.h>

namespace vorela::playback {
namespace {

QList<qsizetype> finderBoundaries(const QString& text)
{
    QList<qsizetype> boundaries;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype at = finder.toNextBoundary(); at != -1; at = finder.toNextBoundary())
        boundaries.append(at);
    return boundaries;
}

TEST(ReadingText, CountAndCapFollowTheBoundaryFinder)
{
    const QStringList texts = {
        QString(),
        QStringLiteral("a"),
        QStringLiteral("Plain words, one by one."),
        QStringLiteral("line\r\nnext\r\n"),
        QStringLiteral("\r\r\n\n\r"),
        QStringLiteral("caf\u0065\u0301 ole\u0301"),
        QStringLiteral("\u0301starts with a mark"),
        QStringLiteral("x\u00a9\u200d\U0001F600 done"),
        QStringLiteral("\U0001F469\u200d\U0001F469\u200d\U0001F467 family"),
        QStringLiteral("flags \U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EA\U0001F1EE end"),
        QStringLiteral("\ud55c\uad6d\uc5b4 \u1100\u1161\u11a8 mixed"),
        QStringLiteral("\u0915\u094d\u0937\u093f \u0928\u092e\u0938\u094d\u0924\u0947 text"),
        QStringLiteral("a\r\u0301b\n\u0301"),
        QStringLiteral("tab\tand\u0085next\u2028line"),
        QStringLiteral(" leading space, then words"),
        QStringLiteral("ends a line \r\n and goes on"),
        QStringLiteral("a space \u0301 with a mark, then more"),
    };
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        const QList<qsizetype> boundaries = finderBoundaries(text);
        EXPECT_EQ(graphemeCount(text), boundaries.size());
        for (qint64 cap = 1; cap <= boundaries.size() + 1; ++cap) {
            SCOPED_TRACE(cap);
            qint64 uncut = -1;
            qint64 kept = -1;
            const QString capped = capText(text, cap, uncut, kept);
            EXPECT_EQ(uncut, boundaries.size());
            EXPECT_LE(kept, cap);
            ASSERT_TRUE(text.startsWith(capped));
            if (cap >= boundaries.size()) {
                EXPECT_EQ(capped, text);
                continue;
            }
            // Cut at a character boundary, after no more than `cap` of them.
            ASSERT_TRUE(capped.isEmpty() || boundaries.contains(capped.size())) << capped.size();
            EXPECT_EQ(kept, capped.isEmpty() ? 0 : boundaries.indexOf(capped.size()) + 1);
        }
    }
}

// A long plain text beside one with a mark every so often: the same count either way.
TEST(ReadingText, ALongTextIsCountedAsTheFinderCountsIt)
{
    QString text;
    while (text.size() < 200000)
        text += QStringLiteral("The quick brown fox jumps over the lazy dog.\r\n Cafe\u0301 \U0001F600 ");
    EXPECT_EQ(graphemeCount(text), finderBoundaries(text).size());
    qint64 uncut = 0;
    qint64 kept = 0;
    const QString capped = capText(text, 100000, uncut, kept);
    EXPECT_EQ(uncut, finderBoundaries(text).size());
    EXPECT_TRUE(finderBoundaries(text).contains(capped.size()));
    EXPECT_LE(kept, 100000);
}

} // namespace
} // namespace vorela::playback
