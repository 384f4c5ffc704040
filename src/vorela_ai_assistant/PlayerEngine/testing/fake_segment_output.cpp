#include "PlayerEngine/testing/fake_segment_output.h"

namespace vorela::speech::testing {

FakeSegmentPlayer::FakeSegmentPlayer(QByteArray data, double duration)
    : audioData(std::move(data))
    , m_duration(duration)
{
}

void FakeSegmentPlayer::play()
{
    ++m_playCalls;
    m_playing = true;
}

void FakeSegmentPlayer::stop()
{
    m_playing = false;
    m_stopped = true;
}

void FakeSegmentPlayer::finish(bool successfully)
{
    m_playing = false;
    if (successfully)
        m_currentTime = m_duration;
    if (m_callbacks.finished)
        m_callbacks.finished(successfully);
}

void FakeSegmentPlayer::failDecoding(std::exception_ptr error)
{
    m_playing = false;
    if (m_callbacks.decodeError)
        m_callbacks.decodeError(error);
}

std::shared_ptr<SegmentPlayer> FakeSegmentOutput::makePlayer(const QByteArray& audioData)
{
    if (std::exchange(failNextPlayer, false))
        throw SegmentPlayerError("cannot open the segment");
    bool ok = false;
    const double seconds = audioData.split(':').value(0).toDouble(&ok);
    if (!ok)
        throw SegmentPlayerError("not audio");
    auto player = std::make_shared<FakeSegmentPlayer>(audioData, seconds);
    players.push_back(player);
    return player;
}

QByteArray fakeSegmentData(double seconds, const QByteArray& tag)
{
    QByteArray data = QByteArray::number(seconds);
    if (!tag.isEmpty())
        data += ':' + tag;
    return data;
}

} // namespace vorela::speech::testing
