#include "Dictation/Contracts/Results/testing/fake_result_processor.h"

namespace vorela {

QCoro::Task<DictationOutcome> FakeResultProcessor::processSuccessfulTranscription(SuccessfulTranscription input)
{
    successfulCalls.push_back(input);
    if (successOutcome) {
        const DictationOutcome answer = *successOutcome;
        co_return answer;
    }
    DictationOutcome::Success success;
    success.text = input.finalText;
    success.idleContext = input.stopContext;
    const DictationOutcome answer(success);
    co_return answer;
}

QCoro::Task<DictationOutcome> FakeResultProcessor::processEmptyTranscription(EmptyTranscriptionInput input)
{
    emptyCalls.push_back(input);
    if (emptyOutcome) {
        const DictationOutcome answer = *emptyOutcome;
        co_return answer;
    }
    DictationOutcome::EmptyTranscription empty;
    empty.idleContext = input.stopContext;
    const DictationOutcome answer(empty);
    co_return answer;
}

} // namespace vorela
