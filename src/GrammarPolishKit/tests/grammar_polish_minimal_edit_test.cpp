// The narrowed write of an accepted suggestion: common start and end kept, whole characters,
// canonical equivalence, and the widening that keeps written text and replaced range non-empty.
#include "GrammarPolishKit/grammar_polish_minimal_edit.h"

#include "GrammarPolishKit/grammar_polish_clusters.h"

#include <gtest/gtest.h>

namespace {

using namespace GrammarPolishKit;
using GrammarPolishMinimalEdit::Edit;

std::string describe(const Edit& e)
{
    return std::to_string(e.prefixUTF16Length) + "/" + std::to_string(e.removedUTF16Length) + "/"
        + std::to_string(e.suffixUTF16Length) + " [" + e.insertedText.toStdString() + "]";
}

const QString acute = QString::fromUtf8("e\xCC\x81"); // e + combining acute
const QString precomposed = QString::fromUtf8("\xC3\xA9"); // é
const QString thumbs = QString::fromUtf8("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"); // thumbs up, skin tone
const QString family = QString::fromUtf8("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7");

TEST(GrammarPolishMinimalEditTest, KeepsTheCommonStartAndEndAndWidensWhereNeeded)
{
    struct Case
    {
        const char* name;
        QString current;
        QString suggestion;
        bool widenInsertion;
        Edit expected;
    };
    const Case cases[] = {
        {"equal", "same", "same", false, {4, 0, 0, ""}},
        {"equal, flag on", "same", "same", true, {4, 0, 0, ""}},
        {"empty current", "", "new", false, {0, 0, 0, "new"}},
        {"empty current, flag on: no neighbour", "", "new", true, {0, 0, 0, "new"}},
        {"insertion", "cat", "cart", false, {2, 0, 1, "r"}},
        {"insertion widened forwards", "cat", "cart", true, {2, 1, 0, "rt"}},
        {"insertion at the end widened backwards", "cat", "cats", true, {2, 1, 0, "ts"}},
        {"deletion widened forwards", "cart", "cat", false, {2, 2, 0, "t"}},
        {"deletion widened forwards, flag on", "cart", "cat", true, {2, 2, 0, "t"}},
        {"empty suggestion: no neighbour", "gone", "", false, {0, 4, 0, ""}},
        {"repeated run: change placed last, widened backwards", "aa", "a", false, {0, 2, 0, "a"}},
        {"replacement unchanged by widening", "The cat sat", "The dog sat", true, {4, 3, 4, "dog"}},
        {"normalisation only is no change", "caf" + acute, "caf" + precomposed, true, {5, 0, 0, ""}},
        {"decomposed kept start measured in the current text", acute + "x", precomposed + "y", false, {2, 1, 0, "y"}},
        {"combining mark added replaces the whole letter", "cafe", "caf" + acute, false, {3, 1, 0, acute}},
        {"emoji deleted, neighbour taken whole", "ok" + thumbs + family, "ok" + family, false, {2, 4 + 8, 0, family}},
        {"deletion before an emoji takes it whole", "a!" + family, "a" + family, false, {1, 1 + 8, 0, family}},
        {"insertion before an emoji widened over it", "a" + family, "ab" + family, true, {1, 8, 0, "b" + family}},
        {"skin tone dropped changes the whole character",
         "hi " + thumbs,
         QString::fromUtf8("hi \xF0\x9F\x91\x8D"),
         false,
         {3, 4, 0, QString::fromUtf8("\xF0\x9F\x91\x8D")}},
        {"RTL with U+200F removed",
         QString::fromUtf8("\xD7\xA9\xE2\x80\x8F\xD7\x9C"),
         QString::fromUtf8("\xD7\xA9\xD7\x9C"),
         false,
         {1, 2, 0, QString::fromUtf8("\xD7\x9C")}},
        {"object replacement kept",
         QString::fromUtf8("a\xEF\xBF\xBC b"),
         QString::fromUtf8("a\xEF\xBF\xBC c"),
         false,
         {3, 1, 0, "c"}},
    };
    for (const Case& c : cases) {
        const Edit actual = GrammarPolishMinimalEdit::edit(c.current, c.suggestion, c.widenInsertion);
        EXPECT_EQ(describe(actual), describe(c.expected)) << c.name;
        EXPECT_EQ(actual, c.expected) << c.name;
    }
}

TEST(GrammarPolishMinimalEditTest, EditsReadTheSuggestionAndCutOnlyBetweenCharacters)
{
    const QString loneHigh(QChar(0xD83D));
    const QString loneLow(QChar(0xDC00));
    const std::pair<QString, QString> cases[] = {
        {"a" + loneHigh + "b", "ab"},
        {"x" + loneLow, "x" + loneLow + loneLow},
        {family + family, family},
        {"line\r\nbreak", "line\nbreak"},
        {QString::fromUtf8("\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7 \xE2\x80\x8F!"),
         QString::fromUtf8("\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7!")},
        {"caf" + acute + " noir", "caf" + precomposed + "s noirs"},
        {"aaaa", "aaa"},
        {"abc", "xbz"},
    };
    for (const auto& [current, suggestion] : cases) {
        for (const bool widen : {false, true}) {
            const Edit e = GrammarPolishMinimalEdit::edit(current, suggestion, widen);
            const QString label = current + " -> " + suggestion;
            EXPECT_EQ(e.prefixUTF16Length + e.removedUTF16Length + e.suffixUTF16Length, current.size())
                << label.toStdString();
            const QString written = current.left(e.prefixUTF16Length) + e.insertedText
                + current.right(e.suffixUTF16Length);
            EXPECT_EQ(Clusters::canonicalKey(written), Clusters::canonicalKey(suggestion)) << label.toStdString();
            const QList<qsizetype> bounds = Clusters::boundaries(current);
            EXPECT_TRUE(bounds.contains(e.prefixUTF16Length)) << describe(e);
            EXPECT_TRUE(bounds.contains(current.size() - e.suffixUTF16Length)) << describe(e);
        }
    }
}

} // namespace
