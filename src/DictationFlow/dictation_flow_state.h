#pragma once
// The user's dictation totals and the dictation shortcut's key caps, as the main page shows them.
// The statistics service writes the totals, the module root the keys. Each property notifies only
// when its value changes (a NaN always does). Main thread.

#include <QObject>
#include <QStringList>
#include <QVariant>

#include <cstdint>
#include <optional>

namespace DictationFlow {

class DictationFlowState final : public QObject
{
    Q_OBJECT
    Q_PROPERTY(qint64 totalWords READ totalWords WRITE setTotalWords NOTIFY totalWordsChanged)
    Q_PROPERTY(double totalDurationSeconds READ totalDurationSeconds WRITE setTotalDurationSeconds NOTIFY
                   totalDurationSecondsChanged)
    Q_PROPERTY(
        QStringList heroShortcutKeys READ heroShortcutKeys WRITE setHeroShortcutKeys NOTIFY heroShortcutKeysChanged)
    Q_PROPERTY(bool heroShortcutsSameKey READ heroShortcutsSameKey WRITE setHeroShortcutsSameKey NOTIFY
                   heroShortcutsSameKeyChanged)
    // Absent (undefined) until there is a minute of dictation with words in it.
    Q_PROPERTY(QVariant wordsPerMinute READ wordsPerMinuteValue NOTIFY wordsPerMinuteChanged)

public:
    using QObject::QObject;

    std::int64_t totalWords() const { return m_totalWords; }
    double totalDurationSeconds() const { return m_totalDurationSeconds; }
    const QStringList& heroShortcutKeys() const { return m_heroShortcutKeys; }
    // The two dictation shortcuts use one key combination.
    bool heroShortcutsSameKey() const { return m_heroShortcutsSameKey; }
    // Words over minutes, halves away from zero; absent below 60 seconds or without words.
    std::optional<std::int64_t> wordsPerMinute() const;
    QVariant wordsPerMinuteValue() const;

    void setTotalWords(std::int64_t words);
    void setTotalDurationSeconds(double seconds);
    void setHeroShortcutKeys(const QStringList& keys);
    void setHeroShortcutsSameKey(bool sameKey);

Q_SIGNALS:
    void totalWordsChanged();
    void totalDurationSecondsChanged();
    void heroShortcutKeysChanged();
    void heroShortcutsSameKeyChanged();
    void wordsPerMinuteChanged();

private:
    std::int64_t m_totalWords = 0;
    double m_totalDurationSeconds = 0;
    QStringList m_heroShortcutKeys;
    bool m_heroShortcutsSameKey = true;
};

} // namespace DictationFlow
