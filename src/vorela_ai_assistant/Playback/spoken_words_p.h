// The words of a reading: the word and sentence tables, built off the main thread, the word the
// spoken offset is in, and where a sentence skip goes. An offset heard before the tables arrive
// is kept and applied with them. Main thread.
#pragma once

#include "Playback/playback_services.h"
#include "Playback/playback_types.h"

#include "Foundation/executor.h"
#include "Foundation/stream.h"
#include "Foundation/task.h"

#include <QList>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace vorela::playback {

class SpokenWords
{
public:
    // `propertyChanges` hears the name of each property that changes.
    explicit SpokenWords(fdn::Broadcaster<QString>& propertyChanges);
    ~SpokenWords();
    SpokenWords(const SpokenWords&) = delete;
    SpokenWords& operator=(const SpokenWords&) = delete;

    const QStringList& words() const { return m_words; }
    const QList<WordRange>& ranges() const { return m_ranges; }
    const QList<qint64>& sentenceFirstWordIndices() const { return m_sentenceFirstWordIndices; }
    std::optional<qint64> currentWordIndex() const { return m_currentWordIndex; }
    std::optional<WordRange> currentWordRange() const;
    fdn::AsyncStream<qint64> wordIndices() { return m_wordIndexSubject.subscribe(); }

    // Forgets the tables and builds those of `text` on `background` (the calling executor when
    // null). They are kept if, back on the calling executor, `owner` lives and `stillWanted(text)`.
    void prepare(const QString& text, std::shared_ptr<TextChunking> chunker, std::shared_ptr<fdn::Executor> background,
                 std::weak_ptr<const void> owner, std::function<bool(const QString&)> stillWanted);
    // The spoken offset moved: the word it is in, announced when it changes.
    void follow(qint64 offset);
    // The sentence table goes; the words and the position too unless the position is kept.
    void reset(bool preservingPosition);
    // Where a skip goes: the next sentence's start, none from the last one or without words.
    std::optional<qint64> nextSentenceOffset() const;
    // The start of the sentence, or of the one before near its start; 0 without sentences, none
    // without words.
    std::optional<qint64> previousSentenceOffset() const;

private:
    template<typename T>
    void assign(T& field, const T& value, const char* name)
    {
        if (field == value)
            return;
        field = value;
        m_propertyChanges.send(QString::fromLatin1(name));
    }

    // The field's value, left empty (announced when it was not).
    template<typename T>
    T release(T& field, const char* name)
    {
        T value = std::exchange(field, T());
        if (!value.isEmpty())
            m_propertyChanges.send(QString::fromLatin1(name));
        return value;
    }

    fdn::Broadcaster<QString>& m_propertyChanges;
    QStringList m_words;
    QList<WordRange> m_ranges;
    QList<qint64> m_sentenceFirstWordIndices;
    std::optional<qint64> m_currentWordIndex;
    std::optional<qint64> m_pendingWordOffset;
    fdn::Broadcaster<qint64> m_wordIndexSubject;
    fdn::TaskHandle<void> m_preprocessTask;
};

} // namespace vorela::playback
