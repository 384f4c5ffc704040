#include "OverlayHighlightKit/selection_replay.h"

#include "OverlayHighlightKit/native_selection_engine.h"
#include "OverlayHighlightKit/selection_region_mapping.h"

namespace OverlayHighlightKit::SelectionReplayRunner {

SelectionMappingResult run(const SelectionReplayFixture& fixture, const MappingLog& log)
{
    if (fixture.extractionPath != QLatin1String("native"))
        return SelectionReplayEngine::map(fixture.input, log);
    std::vector<NativeSelectionPoolWord> pool;
    for (const SelectionPoolWord& word : fixture.input.pool)
        pool.push_back({word.sourceIndex, word.text, word.originalText, word.bounds});
    const NativeSelectionMappingResult native = NativeSelectionEngine::map(fixture.input.selectionText, pool,
                                                                           std::nullopt, fixture.input.clipRect, log);
    SelectionMappingResult result;
    result.selectionWords = native.selectionWords;
    result.selectionOriginalCase = native.selectionOriginalCase;
    result.mappedWords = native.mappedWords;
    result.lexicalMatches = native.lexicalMatches;
    result.regressionIndices = native.regressionIndices;
    result.poolLikelihood = std::vector<double>(pool.size(), 0.0);
    return result;
}

} // namespace OverlayHighlightKit::SelectionReplayRunner
