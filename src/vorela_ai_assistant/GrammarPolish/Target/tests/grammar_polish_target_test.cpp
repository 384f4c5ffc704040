// The target model's values: write proofs by their exact names, content probe and window
// equality, and the own-window test over the window stack.
#include "GrammarPolish/Target/grammar_polish_target.h"

#include <gtest/gtest.h>

namespace vorela::grammar_polish {
namespace {

TEST(GrammarPolishTargetModel, writeProofsAreBuiltFromTheirExactNamesOnly)
{
    EXPECT_EQ(ambientWriteProofFromRawValue(QStringLiteral("authoritativeSelectionRange")),
              GrammarPolishAmbientWriteProof::authoritativeSelectionRange);
    EXPECT_EQ(ambientWriteProofFromRawValue(QStringLiteral("AuthoritativeSelectionRange")), std::nullopt);
    for (const auto proof :
         {GrammarPolishAmbientWriteProof::exactMarker, GrammarPolishAmbientWriteProof::authoritativeSelectionRange,
          GrammarPolishAmbientWriteProof::requiresRematerialization})
        EXPECT_EQ(ambientWriteProofFromRawValue(rawValue(proof)), proof);
}

TEST(GrammarPolishTargetModel, contentProbeResultsAndWindowsCompareByEveryPart)
{
    using Probe = GrammarPolishAmbientContentProbeResult;
    EXPECT_NE(Probe::unavailable(true), Probe::unavailable(false));
    EXPECT_EQ(Probe::unavailable(true), Probe::unavailable(true));
    EXPECT_NE(Probe::clear(), Probe::unavailable(false));
    EXPECT_NE(Probe::clear(), Probe::unavailable(true));
    const GrammarPolishWindowServerWindow opaque{7, QRectF(0, 0, 10, 10), 1.0};
    const GrammarPolishWindowServerWindow faded{7, QRectF(0, 0, 10, 10), 0.5};
    EXPECT_FALSE(opaque == faded);
}

TEST(GrammarPolishTargetModel, theFrontmostVisibleWindowAtThePointDecidesTheOwnWindowTest)
{
    const qint32 own = 100;
    const QPointF point(50, 50);
    const GrammarPolishWindowServerWindow ours{own, QRectF(0, 0, 200, 200), 1.0};
    const GrammarPolishWindowServerWindow theirs{200, QRectF(20, 20, 100, 100), 1.0};
    const GrammarPolishWindowServerWindow glass{200, QRectF(0, 0, 300, 300), 0.01};
    const GrammarPolishWindowServerWindow empty{200, QRectF(0, 0, 0, 0), 1.0};
    EXPECT_FALSE(isPointOverOwnWindow({theirs, ours}, point, own));
    EXPECT_TRUE(isPointOverOwnWindow({glass, empty, ours}, point, own));
    EXPECT_FALSE(isPointOverOwnWindow({ours}, QPointF(500, 500), own));
    EXPECT_FALSE(isPointOverOwnWindow({}, point, own));
}

} // namespace
} // namespace vorela::grammar_polish
