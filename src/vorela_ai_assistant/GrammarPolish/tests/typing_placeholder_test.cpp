#include "GrammarPolish/grammar_polish_typing_placeholder.h"
#include "Foundation/testing/desktop.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace vorela::grammarpolish {
namespace {

using Phase = TypingState::Phase;

// The shown counts and the time each is shown, for one example, from its first letter.
struct Shown
{
    int visible;
    int forMs;
};

std::vector<Shown> cycle(int length)
{
    std::vector<Shown> shown;
    TypingState state;
    TypingStep step = nextTypingStep(state, length);
    EXPECT_EQ(step.delayMs, 0) << "the first letter shows at once";
    state = step.next;
    for (;;) {
        step = nextTypingStep(state, length);
        if (!shown.empty() && shown.back().visible == state.visible)
            shown.back().forMs += step.delayMs;
        else
            shown.push_back({state.visible, step.delayMs});
        if (step.nextExample) {
            EXPECT_EQ(step.next, (TypingState{Phase::typing, 0}));
            return shown;
        }
        state = step.next;
    }
}

TEST(TypingPlaceholder, OneExampleTypesHoldsErasesAndPauses)
{
    for (int n : {1, 2, 18}) {
        SCOPED_TRACE(n);
        const std::vector<Shown> shown = cycle(n);
        int total = 0;
        for (const Shown& s : shown)
            total += s.forMs;
        EXPECT_EQ(total, n * 48 + 1050 + (n + 1) * 24 + 180);
        ASSERT_EQ(shown.size(), static_cast<std::size_t>(2 * n));
        EXPECT_EQ(shown[n - 1].visible, n);
        EXPECT_EQ(shown[n - 1].forMs, 48 + 1050 + 24);
        EXPECT_EQ(shown.back().visible, 0);
        EXPECT_EQ(shown.back().forMs, 24 + 180);
    }
}

TEST(TypingPlaceholder, ShowsWholeCharactersAndMovesOnToTheNextExample)
{
    GrammarPolishTypingPlaceholder placeholder;
    placeholder.setExamples({QStringLiteral("e\u0301\U0001F44D"), QStringLiteral("b")});
    placeholder.setRunning(true);
    EXPECT_EQ(placeholder.visibleText(), QStringLiteral("e\u0301"));
    fdn::testing::eventually([&] { return placeholder.visibleText() == QStringLiteral("e\u0301\U0001F44D"); },
                             std::chrono::milliseconds(1000));
    ASSERT_EQ(placeholder.visibleText(), QStringLiteral("e\u0301\U0001F44D"));
    fdn::testing::eventually([&] { return placeholder.exampleIndex() == 1; }, std::chrono::milliseconds(3000));
    ASSERT_EQ(placeholder.exampleIndex(), 1);
    fdn::testing::eventually([&] { return placeholder.visibleText() == QStringLiteral("b"); },
                             std::chrono::milliseconds(1000));
    ASSERT_EQ(placeholder.visibleText(), QStringLiteral("b"));
}

TEST(TypingPlaceholder, StoppedOrGoneItWritesNothingMore)
{
    auto placeholder = std::make_unique<GrammarPolishTypingPlaceholder>();
    placeholder->setExamples({QStringLiteral("make it warmer")});
    placeholder->setRunning(true);
    fdn::testing::eventually([&] { return placeholder->visibleCount() == 3; }, std::chrono::milliseconds(1000));
    ASSERT_EQ(placeholder->visibleCount(), 3);
    placeholder->setRunning(false);
    EXPECT_EQ(placeholder->visibleText(), QString());
    QSignalSpy writes(placeholder.get(), &GrammarPolishTypingPlaceholder::visibleTextChanged);
    QTest::qWait(150);
    EXPECT_EQ(writes.count(), 0);
    // Kept index, fresh text on the next run; then the view goes while typing.
    placeholder->setRunning(true);
    EXPECT_EQ(placeholder->visibleCount(), 1);
    placeholder.reset();
    QTest::qWait(100);
}

TEST(TypingPlaceholder, NoExamplesOrAnEmptyOneIsRefused)
{
    for (const QStringList& bad : {QStringList{}, QStringList{QStringLiteral("a"), QString()}}) {
        GrammarPolishTypingPlaceholder placeholder;
        placeholder.setExamples(bad);
        placeholder.setRunning(true);
        EXPECT_TRUE(placeholder.examples().isEmpty());
        EXPECT_EQ(placeholder.visibleText(), QString());
    }
}

} // namespace
} // namespace vorela::grammarpolish
