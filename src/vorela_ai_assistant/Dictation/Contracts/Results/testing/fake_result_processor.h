#pragma once
// A result processor double: keeps every input it is handed and answers the outcome set for
// its operation; unset, a success carries the final text and the proposed idle context, and an
// empty transcription the proposed idle context. Main thread.

#include "Dictation/Contracts/Results/dictation_result_processing.h"

#include <optional>
#include <vector>

namespace vorela {

class FakeResultProcessor final : public DictationResultProcessing
{
public:
    std::optional<DictationOutcome> successOutcome;
    std::optional<DictationOutcome> emptyOutcome;
    std::vector<SuccessfulTranscription> successfulCalls;
    std::vector<EmptyTranscriptionInput> emptyCalls;

    QCoro::Task<DictationOutcome> processSuccessfulTranscription(SuccessfulTranscription input) override;
    QCoro::Task<DictationOutcome> processEmptyTranscription(EmptyTranscriptionInput input) override;
};

} // namespace vorela
