// The marker write policy per application family, and when the content probe is definite.
#include "GrammarPolishKit/grammar_polish_marker_write_policy.h"

#include <gtest/gtest.h>

namespace {

using namespace GrammarPolishKit;
using namespace GrammarPolishKit::GrammarPolishMarkerWritePolicy;
using AccessibilityKit::AXAppFamily;
using Probe = GrammarPolishAmbientContentProbeResult;

TEST(GrammarPolishMarkerWritePolicyTest, CrossLeafWritesPerFamily)
{
    struct Case
    {
        AXAppFamily family;
        bool usedLeafMapping;
        bool probeDefinite;
        bool allowed;
    };
    const Case cases[] = {
        {AXAppFamily::electron, true, true, true},         {AXAppFamily::electron, true, false, false},
        {AXAppFamily::electron, false, true, false},       {AXAppFamily::electron, false, false, false},
        {AXAppFamily::chromiumBrowser, true, true, true},  {AXAppFamily::chromiumBrowser, true, false, false},
        {AXAppFamily::chromiumBrowser, false, true, true}, {AXAppFamily::chromiumBrowser, false, false, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(allowsCrossLeafMarkerWrite(c.family, c.usedLeafMapping, c.probeDefinite), c.allowed)
            << int(c.family) << c.usedLeafMapping << c.probeDefinite;

    for (AXAppFamily family : {AXAppFamily::firefox, AXAppFamily::safariWebKit, AXAppFamily::nativeAppKit,
                               AXAppFamily::office, AXAppFamily::terminal, AXAppFamily::unknown})
        for (bool flag : {false, true}) {
            EXPECT_FALSE(allowsCrossLeafMarkerWrite(family, flag, true)) << int(family);
            EXPECT_FALSE(allowsCrossLeafMarkerWrite(family, flag, false)) << int(family);
            EXPECT_FALSE(requiresNonEmptySelectionForInsertion(family, flag)) << int(family);
        }
}

TEST(GrammarPolishMarkerWritePolicyTest, MarkerBackedWritesAndInsertionWidening)
{
    EXPECT_FALSE(isMarkerBackedWrite(false, false));
    EXPECT_TRUE(isMarkerBackedWrite(true, false));
    EXPECT_TRUE(isMarkerBackedWrite(false, true));
    EXPECT_TRUE(isMarkerBackedWrite(true, true));

    EXPECT_TRUE(requiresNonEmptySelectionForInsertion(AXAppFamily::electron, true));
    EXPECT_FALSE(requiresNonEmptySelectionForInsertion(AXAppFamily::electron, false));
    EXPECT_FALSE(requiresNonEmptySelectionForInsertion(AXAppFamily::chromiumBrowser, true));
}

TEST(GrammarPolishMarkerWritePolicyTest, OnlyClearOrBlockingProbesAreDefinite)
{
    EXPECT_TRUE(Probe::clear().isDefinite());
    EXPECT_TRUE(Probe::blockingContent().isDefinite());
    EXPECT_FALSE(Probe::notRequired().isDefinite());
    EXPECT_FALSE(Probe::unavailable(true).isDefinite());
    EXPECT_FALSE(Probe::unavailable(false).isDefinite());
    EXPECT_NE(Probe::unavailable(true), Probe::unavailable(false));
}

} // namespace
