#include "Composition/grammar_polish_registrations.h"

#include "GrammarPolish/grammar_polish_overlay_factory.h"

#include <gtest/gtest.h>

namespace vorela {
namespace {

using namespace grammarpolish;

TEST(GrammarPolishRegistrations, OneFactoryMakesTheViewModelsAndHiddenPanels)
{
    fdn::ServiceContainer container;
    registerGrammarPolishOverlayServices(container);
    const auto factory = container.resolve(grammarPolishOverlayFactoryKey);
    ASSERT_TRUE(factory);
    EXPECT_EQ(container.resolve(grammarPolishOverlayFactoryKey), factory);
    const auto model = factory->makeViewModel();
    ASSERT_TRUE(model);
    EXPECT_EQ(model->presentation(), GrammarPolishPresentation::chevron);
    for (const GrammarPolishSurface surface :
         {GrammarPolishSurface::card, GrammarPolishSurface::chevron, GrammarPolishSurface::handoffChevron,
          GrammarPolishSurface::disableMenu}) {
        const auto panel = factory->makePanel(surface, *model);
        ASSERT_TRUE(panel);
        EXPECT_TRUE(panel->rootObject()) << int(surface);
        EXPECT_FALSE(panel->isVisible());
        EXPECT_EQ(panel->surface(), surface);
    }
}

} // namespace
} // namespace vorela
