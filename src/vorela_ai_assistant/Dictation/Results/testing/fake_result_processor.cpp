#include "Dictation/Results/testing/fake_result_processor.h"

namespace vorela {

QCoro::Task<DictationOutcome> FakeResultProcessor::processSuccessfulTranscription(SuccessfulTranscription input)
{
    successfulCalls.push_back(input);
    if (successOutcome)
        co_return *successOutcome;
    DictationOutcome::Success success;
    success.text = input.finalText;
    success.idleContext = input.stopContext;
    co_return DictationOutcome(success);
}

QCoro::Task<DictationOutcome> FakeResultProcessor::processEmptyTranscription(EmptyTranscriptionInput input)
{
    emptyCalls.push_back(input);
    if (emptyOutcome)
        co_return *emptyOutcome;
    co_return DictationOutcome(DictationOutcome::EmptyTranscription{input.stopContext});
}

} // namespace vorela
