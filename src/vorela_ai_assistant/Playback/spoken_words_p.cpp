#include "Playback/spoken_words_p.h"

#include "Playback/word_tracking_p.h"

namespace vorela::playback {

SpokenWords::SpokenWords(fdn::Broadcaster<QString>& propertyChanges) : m_propertyChanges(propertyChanges) {}

SpokenWords::~SpokenWords()
{
    m_preprocessTask.cancel();
}

std::optional<WordRange> SpokenWords::currentWordRange() const
{
    if (!m_currentWordIndex || *m_currentWordIndex < 0 || *m_currentWordIndex >= m_ranges.size())
        return std::nullopt;
    return m_ranges.at(*m_currentWordIndex);
}

void SpokenWords::prepare(const QString& text, std::shared_ptr<TextChunking> chunker,
                          std::shared_ptr<fdn::Executor> background, std::weak_ptr<const void> owner,
                          std::function<bool(const QString&)> stillWanted)
{
    // A long reading's tables hold a string a word: freed there, not before the next sound.
    WordTables old;
    old.words = release(m_words, "currentWords");
    old.ranges = release(m_ranges, "wordRanges");
    assign(m_currentWordIndex, std::optional<qint64>(), "currentWordIndex");
    old.sentenceFirstWords = release(m_sentenceFirstWordIndices, "sentenceFirstWordIndices");
    assign(m_pendingWordOffset, std::optional<qint64>(), "pendingWordOffset");
    if (background && !old.words.isEmpty())
        background->post([old = std::move(old)]() mutable { old = {}; });
    m_preprocessTask.cancel();
    auto body = [self = this, owner, chunker, background, text,
                 stillWanted](std::stop_token token) -> QCoro::Task<void> {
        std::shared_ptr<fdn::Executor> home = fdn::Executor::currentShared();
        if (background)
            co_await fdn::resumeOn(*background);
        WordTables tables = buildWordTables(*chunker, text);
        if (token.stop_requested())
            co_return;
        if (background && home)
            co_await fdn::resumeOn(*home);
        // The tables live in their owner: alive, it holds them.
        const std::shared_ptr<const void> alive = owner.lock();
        if (!alive || token.stop_requested() || !stillWanted(text))
            co_return;
        self->assign(self->m_words, tables.words, "currentWords");
        self->assign(self->m_ranges, tables.ranges, "wordRanges");
        self->assign(self->m_sentenceFirstWordIndices, tables.sentenceFirstWords, "sentenceFirstWordIndices");
        if (const std::optional<qint64> pending = self->m_pendingWordOffset) {
            self->assign(self->m_pendingWordOffset, std::optional<qint64>(), "pendingWordOffset");
            self->follow(*pending);
        }
    };
    m_preprocessTask = fdn::spawn(std::move(body));
}

void SpokenWords::follow(qint64 offset)
{
    if (m_ranges.isEmpty()) {
        assign(m_pendingWordOffset, std::optional<qint64>(offset), "pendingWordOffset");
        return;
    }
    const std::optional<qint64> found = wordIndexAtOffset(m_ranges, offset);
    if (!found)
        return;
    if (m_currentWordIndex != found) {
        assign(m_currentWordIndex, found, "currentWordIndex");
        m_wordIndexSubject.send(*found);
    }
}

void SpokenWords::reset(bool preservingPosition)
{
    if (!preservingPosition) {
        assign(m_currentWordIndex, std::optional<qint64>(), "currentWordIndex");
        assign(m_words, QStringList(), "currentWords");
        assign(m_ranges, QList<WordRange>(), "wordRanges");
        m_preprocessTask.cancel();
        assign(m_pendingWordOffset, std::optional<qint64>(), "pendingWordOffset");
    }
    assign(m_sentenceFirstWordIndices, QList<qint64>(), "sentenceFirstWordIndices");
}

std::optional<qint64> SpokenWords::nextSentenceOffset() const
{
    if (m_ranges.isEmpty())
        return std::nullopt;
    const std::optional<qint64> next = nextSentenceStart(m_sentenceFirstWordIndices, m_currentWordIndex.value_or(0));
    if (!next || *next < 0 || *next >= m_ranges.size())
        return std::nullopt;
    return m_ranges.at(*next).location;
}

std::optional<qint64> SpokenWords::previousSentenceOffset() const
{
    if (m_ranges.isEmpty())
        return std::nullopt;
    const std::optional<qint64> previous = previousSentenceStart(m_sentenceFirstWordIndices,
                                                                 m_currentWordIndex.value_or(0));
    if (previous && *previous >= 0 && *previous < m_ranges.size())
        return m_ranges.at(*previous).location;
    return qint64(0);
}

} // namespace vorela::playback
