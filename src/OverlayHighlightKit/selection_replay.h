// A stored mapping run replayed through the engine that handled it, from the fixture alone.
#pragma once

#include "OverlayHighlightKit/lexical_word_matching.h"
#include "OverlayHighlightKit/selection_mapping_records.h"

namespace OverlayHighlightKit::SelectionReplayRunner {

SelectionMappingResult run(const SelectionReplayFixture& fixture, const MappingLog& log = {});

} // namespace OverlayHighlightKit::SelectionReplayRunner
