// The narrowed write of an accepted suggestion and every way it falls back to the whole
// selection.
#include "GrammarPolishKit/grammar_polish_effective_write.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using namespace GrammarPolishKit;
using GrammarPolishEffectiveWrite::Plan;
using P = GrammarPolishRewriteProjection;

constexpr qsizetype huge = std::numeric_limits<qsizetype>::max();

QString u(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

TEST(GrammarPolishEffectiveWriteTest, NarrowsToTheChangedMiddleOrWritesTheWholeSelection)
{
    const Plan full = Plan::fullSelection();
    // "teh cat" as an editor that hides a control after "teh" shows it.
    const P hidden{"teh cat", 8, {0, 1, 2, 3, 5, 6, 7, 8}};
    const QString hiddenRaw = "teh\x01 cat";
    struct Case
    {
        const char* name;
        std::optional<qsizetype> selected;
        std::optional<qsizetype> value;
        QString selection;
        QString replacement;
        std::optional<P> projection;
        bool requiresNonEmpty;
        Plan plan;
    };
    const Case cases[] = {
        {"typo", 7, 7, "teh cat", "the cat", std::nullopt, false, Plan::narrowed(1, 2, "he")},
        {"equal texts", 7, 7, "the cat", "the cat", std::nullopt, false, full},
        {"canonically equal texts", 5, 5, u("cafe\xCC\x81"), u("caf\xC3\xA9"), std::nullopt, false, full},
        {"no selected length", std::nullopt, 7, "teh cat", "the cat", std::nullopt, false, full},
        {"no value length", 7, std::nullopt, "teh cat", "the cat", std::nullopt, false, full},
        {"lengths differ", 7, 8, "teh cat", "the cat", std::nullopt, false, full},
        // A deletion takes a neighbour along; with none left to take it writes everything.
        {"deletion at the end", 5, 5, "cats.", "cats", std::nullopt, false, Plan::narrowed(3, 2, "s")},
        {"deletion of everything", 3, 3, "abc", "", std::nullopt, false, full},
        {"insertion", 2, 2, "ct", "cat", std::nullopt, false, Plan::narrowed(1, 0, "a")},
        {"insertion into an empty selection the editor drops", 0, 0, "", "a", std::nullopt, true, full},
        // Prefix and removal count the field's units: a decomposed e stays and counts two.
        {"combining mark kept", 5, 5, u("cafe\xCC\x81"), u("caf\xC3\xA9!"), std::nullopt, false,
         Plan::narrowed(5, 0, "!")},
        {"emoji swapped", 6, 6, u("I \xF0\x9F\x91\x8D it"), u("I \xF0\x9F\x91\x8E it"), std::nullopt, false,
         Plan::narrowed(2, 2, u("\xF0\x9F\x91\x8E"))},
        {"RTL word", 8, 8, u("\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD7\x98\xD7\x91\xE2\x80\x8F"),
         u("\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD7\x98\xD7\x95\xD7\x91\xE2\x80\x8F"), std::nullopt, false,
         Plan::narrowed(6, 0, u("\xD7\x95"))},
        {"through a projection", 8, 8, hiddenRaw, "the cat", hidden, false, Plan::narrowed(1, 2, "he")},
        // The hidden control folds into the boundary after it: the write after it leaves it be.
        {"after the hidden unit", 8, 8, hiddenRaw, "teh dog", hidden, false, Plan::narrowed(5, 3, "dog")},
        {"projection's raw length differs from the selection", 7, 7, "teh cat", "the cat", hidden, false, full},
        {"projection's raw length differs from the selected length", 9, 9, hiddenRaw, "the cat", hidden, false, full},
        {"offsets past the selection", 3, 3, "abc", "abd", P{"abc", 3, {0, 1, 2, 99}}, false, full},
        {"offsets going backwards", 3, 3, "abc", "aXc", P{"abc", 3, {0, 2, 1, 3}}, false, full},
        {"offsets too short", 3, 3, "abc", "abX", P{"abc", 3, {0, 1}}, false, full},
        {"offsets near the limit", 3, 3, "abc", "aXc", P{"abc", 3, {0, huge, huge - 1, 3}}, false, full},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GrammarPolishEffectiveWrite::plan(c.selected, c.value, c.selection, c.replacement, c.projection,
                                                    c.requiresNonEmpty),
                  c.plan)
            << c.name;
    }
}

TEST(GrammarPolishEffectiveWriteTest, AnEditorThatDropsInsertionsGetsANeighbourReplaced)
{
    const Plan plan = GrammarPolishEffectiveWrite::plan(2, 2, "ct", "cat", std::nullopt, true);
    ASSERT_EQ(plan.kind, Plan::Kind::narrowed);
    EXPECT_GT(plan.removedUTF16Length, 0);
    // Writing the plan gives the suggestion.
    QString written = "ct";
    written.replace(plan.prefixUTF16Length, plan.removedUTF16Length, plan.insertedText);
    EXPECT_EQ(written, "cat");
}

} // namespace
