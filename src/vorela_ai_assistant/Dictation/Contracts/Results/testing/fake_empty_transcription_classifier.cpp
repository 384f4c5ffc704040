#include "Dictation/Contracts/Results/testing/fake_empty_transcription_classifier.h"

namespace vorela {

QCoro::Task<EmptyTranscriptionVerdict> FakeEmptyTranscriptionClassifier::classify(QByteArray audioData,
                                                                                  double sampleRate, int channels)
{
    calls.push_back({std::move(audioData), sampleRate, channels});
    co_return verdict;
}

} // namespace vorela
