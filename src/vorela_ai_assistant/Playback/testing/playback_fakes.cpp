#include "Playback/testing/playback_fakes.h"

namespace vorela::playback::testing {

AudioPlayerEngine::SegmentStream ScriptedPlayerEngine::produceSegments(const QString& text, VoiceRef voice,
                                                                       const SynthesisContext& context)
{
    auto [stream, continuation] = fdn::makeThrowingStream<ProducedSegment>();
    requests.push_back(Request{text, std::move(voice), context, continuation});
    if (responder)
        responder(requests.back());
    return std::move(stream);
}

void FakeSystemVoiceEngine::speak(const QString& text, VoiceRef, float rate, qint64 startOffset)
{
    calls.append(QStringLiteral("speak %1@%2 x%3").arg(text).arg(startOffset).arg(rate));
    report(EngineState::playing);
}

void FakeSystemVoiceEngine::pause()
{
    calls.append(QStringLiteral("pause"));
    if (state == EngineState::playing)
        report(EngineState::paused);
}

void FakeSystemVoiceEngine::resume()
{
    calls.append(QStringLiteral("resume"));
    if (state == EngineState::paused)
        report(EngineState::playing);
}

void FakeSystemVoiceEngine::stop()
{
    calls.append(QStringLiteral("stop"));
    report(EngineState::idle);
}

bool FakeSystemVoiceEngine::setRate(float rate)
{
    calls.append(QStringLiteral("rate %1").arg(rate));
    return true;
}

bool FakeSystemVoiceEngine::setVoice(VoiceRef voice)
{
    calls.append(QStringLiteral("voice ") + (voice ? voice->voiceID() : QString()));
    return true;
}

void FakeSystemVoiceEngine::report(EngineState next)
{
    if (state == next)
        return;
    state = next;
    if (auto receiver = m_delegate.lock())
        receiver->engineDidChangeState(*this, next);
}

QCoro::Task<bool> FakeNetworkMonitor::isConnected()
{
    co_return connected;
}

QCoro::Task<bool> FakeNetworkMonitor::isConnectedNow()
{
    co_return connected;
}

QCoro::Task<speech::NetworkStatus> FakeNetworkMonitor::currentNetworkStatus()
{
    co_return connected ? speech::NetworkStatus::stable : speech::NetworkStatus::offline;
}

QCoro::Task<void> FakeNetworkMonitor::start()
{
    co_return;
}

QCoro::Task<void> FakeNetworkMonitor::checkReachabilityNow()
{
    co_return;
}

QCoro::Task<speech::NetworkSnapshot> FakeNetworkMonitor::networkSnapshot()
{
    speech::NetworkSnapshot snapshot;
    snapshot.isConnected = connected;
    co_return snapshot;
}

QCoro::Task<std::optional<speech::CaptivePortalEvent>> FakeNetworkMonitor::takeCaptivePortalEvent()
{
    co_return std::nullopt;
}

QList<TextChunk> PlainChunker::chunkText(const QString& text, qint64 maxChunkSize, qint64 firstChunkSize,
                                         bool uniformChunks) const
{
    calls.append({QStringLiteral("chunkText"), maxChunkSize});
    QList<TextChunk> chunks;
    qint64 offset = 0;
    while (offset < text.size()) {
        const qint64 size = chunks.isEmpty() && !uniformChunks && firstChunkSize > 0 ? firstChunkSize : maxChunkSize;
        qint64 end = std::min<qint64>(offset + size, text.size());
        if (end < text.size()) {
            const qint64 space = text.lastIndexOf(QLatin1Char(' '), end - 1);
            if (space > offset)
                end = space + 1;
            else if (text.at(end).isLowSurrogate())
                ++end;
        }
        const QString piece = text.mid(offset, end - offset);
        if (!piece.trimmed().isEmpty())
            chunks.append(TextChunk{chunks.size(), piece, offset});
        offset = end;
    }
    return chunks;
}

QList<TextChunk> PlainChunker::chunkBySentences(const QString& text, qint64 maxChunkSize) const
{
    calls.append({QStringLiteral("chunkBySentences"), maxChunkSize});
    QList<TextChunk> chunks = chunkText(text, maxChunkSize, 0, true);
    calls.removeLast();
    return chunks;
}

std::pair<QStringList, QList<WordRange>> PlainChunker::tokenizeWords(const QString& text) const
{
    QStringList words;
    QList<WordRange> ranges;
    qint64 start = -1;
    for (qint64 i = 0; i <= text.size(); ++i) {
        const bool space = i == text.size() || text.at(i).isSpace();
        if (!space && start < 0)
            start = i;
        if (space && start >= 0) {
            words.append(text.mid(start, i - start));
            ranges.append(WordRange{start, i - start});
            start = -1;
        }
    }
    return {words, ranges};
}

QList<SentenceBoundary> PlainChunker::sentenceBoundaries(const QString& text) const
{
    QList<SentenceBoundary> boundaries;
    qint64 start = 0;
    while (start < text.size()) {
        qint64 end = text.indexOf(QLatin1String(". "), start);
        end = end < 0 ? text.size() : end + 2;
        qint64 first = start;
        while (first < end && !text.at(first).isLetterOrNumber())
            ++first;
        if (first < end)
            boundaries.append(SentenceBoundary{first, end});
        start = end;
    }
    return boundaries;
}

QList<qint64> PlainChunker::sentenceFirstWordIndices(const QList<SentenceBoundary>& boundaries,
                                                     const QList<WordRange>& wordRanges) const
{
    QList<qint64> result;
    for (const SentenceBoundary& boundary : boundaries) {
        qint64 low = 0;
        qint64 high = wordRanges.size() - 1;
        std::optional<qint64> found;
        while (low <= high) {
            const qint64 mid = (low + high) / 2;
            if (wordRanges.at(mid).location <= boundary.startOffset) {
                found = mid;
                low = mid + 1;
            } else {
                high = mid - 1;
            }
        }
        if (found && (result.isEmpty() || result.last() != *found))
            result.append(*found);
    }
    return result;
}

} // namespace vorela::playback::testing
