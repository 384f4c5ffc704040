#include "DictationFlow/dictation_flow_state.h"

namespace DictationFlow {

void DictationFlowState::setTotalWords(std::int64_t words)
{
    m_totalWords = words;
    Q_EMIT totalWordsChanged();
}

void DictationFlowState::setTotalDurationSeconds(double seconds)
{
    m_totalDurationSeconds = seconds;
    Q_EMIT totalDurationSecondsChanged();
}

} // namespace DictationFlow
