#include "DictationFlow/dictation_flow_state.h"

#include <cmath>

namespace DictationFlow {

std::optional<std::int64_t> DictationFlowState::wordsPerMinute() const
{
    // Also false for a NaN duration.
    if (!(m_totalDurationSeconds >= 60) || m_totalWords <= 0)
        return std::nullopt;
    const double perMinute = double(m_totalWords) / (m_totalDurationSeconds / 60);
    if (!std::isfinite(perMinute))
        return std::nullopt;
    return std::int64_t(std::round(perMinute));
}

QVariant DictationFlowState::wordsPerMinuteValue() const
{
    const auto value = wordsPerMinute();
    return value ? QVariant::fromValue(qint64(*value)) : QVariant();
}

void DictationFlowState::setTotalWords(std::int64_t words)
{
    if (m_totalWords == words)
        return;
    const auto before = wordsPerMinute();
    m_totalWords = words;
    Q_EMIT totalWordsChanged();
    if (wordsPerMinute() != before)
        Q_EMIT wordsPerMinuteChanged();
}

void DictationFlowState::setTotalDurationSeconds(double seconds)
{
    // A NaN never equals the stored value, so it always notifies.
    if (m_totalDurationSeconds == seconds)
        return;
    const auto before = wordsPerMinute();
    m_totalDurationSeconds = seconds;
    Q_EMIT totalDurationSecondsChanged();
    if (wordsPerMinute() != before)
        Q_EMIT wordsPerMinuteChanged();
}

void DictationFlowState::setHeroShortcutKeys(const QStringList& keys)
{
    if (m_heroShortcutKeys == keys)
        return;
    m_heroShortcutKeys = keys;
    Q_EMIT heroShortcutKeysChanged();
}

void DictationFlowState::setHeroShortcutsSameKey(bool sameKey)
{
    if (m_heroShortcutsSameKey == sameKey)
        return;
    m_heroShortcutsSameKey = sameKey;
    Q_EMIT heroShortcutsSameKeyChanged();
}

} // namespace DictationFlow
