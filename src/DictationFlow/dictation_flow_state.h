#pragma once
// The dictation pages' observable state and the statistics service they are given. For now only
// the totals the pages show. Main thread.

#include <QObject>

#include <cstdint>
#include <memory>

namespace DictationFlow {

class DictationFlowState final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(qint64 totalWords READ totalWords WRITE setTotalWords NOTIFY totalWordsChanged)
    Q_PROPERTY(double totalDurationSeconds READ totalDurationSeconds WRITE setTotalDurationSeconds NOTIFY
                   totalDurationSecondsChanged)

public:
    using QObject::QObject;

    std::int64_t totalWords() const { return m_totalWords; }
    double totalDurationSeconds() const { return m_totalDurationSeconds; }
    // Each setter notifies the pages.
    void setTotalWords(std::int64_t words);
    void setTotalDurationSeconds(double seconds);

Q_SIGNALS:
    void totalWordsChanged();
    void totalDurationSecondsChanged();

private:
    std::int64_t m_totalWords = 0;
    double m_totalDurationSeconds = 0;
};

// Keeps the state's totals current once the pages set up their state.
class DictationStatsServiceType
{
public:
    virtual ~DictationStatsServiceType() = default;
    virtual void bind(std::shared_ptr<DictationFlowState> state) = 0;
};

} // namespace DictationFlow
