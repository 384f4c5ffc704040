#include "Composition/grammar_polish_registrations.h"

#include "GrammarPolish/grammar_polish_overlay_factory.h"

namespace vorela {

void registerGrammarPolishOverlayServices(fdn::ServiceContainer& container)
{
    container.replace<grammarpolish::GrammarPolishOverlayFactory>(grammarpolish::grammarPolishOverlayFactoryKey,
                                                                  [](fdn::ServiceContainer&) {
        return std::make_shared<grammarpolish::GrammarPolishOverlayFactory>();
    });
}

} // namespace vorela
