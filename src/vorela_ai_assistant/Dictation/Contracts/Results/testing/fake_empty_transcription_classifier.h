#pragma once
// Answers the verdict the test set and keeps every audio it was asked about, in order.

#include "Dictation/Contracts/Results/empty_transcription_classifying.h"

#include <vector>

namespace vorela {

class FakeEmptyTranscriptionClassifier final : public EmptyTranscriptionClassifying
{
public:
    struct Call
    {
        QByteArray audioData;
        double sampleRate = 0;
        int channels = 0;
    };

    explicit FakeEmptyTranscriptionClassifier(
        EmptyTranscriptionVerdict verdict = EmptyTranscriptionVerdict::speechPresent)
        : verdict(verdict)
    {
    }

    QCoro::Task<EmptyTranscriptionVerdict> classify(QByteArray audioData, double sampleRate, int channels) override;

    EmptyTranscriptionVerdict verdict;
    std::vector<Call> calls;
};

} // namespace vorela
