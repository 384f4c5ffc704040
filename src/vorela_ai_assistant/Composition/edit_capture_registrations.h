#pragma once

// Dictionary learning in the service container: the transcript-diff analysis client and the
// learning service, each made on first resolve on the main thread and kept for the process.

#include "Foundation/container.h"

#include <memory>

namespace vorela {

class AnalyzeTranscriptDiffClient;
class DictionaryLearningService;

std::shared_ptr<AnalyzeTranscriptDiffClient> makeAnalyzeTranscriptDiffClient(fdn::ServiceContainer& container);
std::shared_ptr<DictionaryLearningService> makeDictionaryLearningService(fdn::ServiceContainer& container);

inline const fdn::Key<AnalyzeTranscriptDiffClient> analyzeTranscriptDiffClientKey{
    QStringLiteral("analyzeTranscriptDiffClient"), fdn::Lifetime::shared, fdn::ThreadRule::main,
    makeAnalyzeTranscriptDiffClient};

inline const fdn::Key<DictionaryLearningService> dictionaryLearningServiceKey{
    QStringLiteral("dictionaryLearningService"), fdn::Lifetime::shared, fdn::ThreadRule::main,
    makeDictionaryLearningService};

} // namespace vorela
