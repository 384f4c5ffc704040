// A deterministic output for tests of the segment player and its engines: players never play by
// themselves; the test sets their time and ends them.
#pragma once

#include "PlayerEngine/segment_player.h"

#include <optional>
#include <vector>

namespace vorela::speech::testing {

class FakeSegmentPlayer final : public SegmentPlayer
{
public:
    explicit FakeSegmentPlayer(QByteArray audioData, double duration);

    void setCallbacks(Callbacks callbacks) override { m_callbacks = std::move(callbacks); }
    void setRate(float rate) override { m_rate = rate; }
    void prepareToPlay() override { m_prepared = true; }
    void play() override;
    void pause() override { m_playing = false; }
    void stop() override;
    bool isPlaying() const override { return m_playing; }
    double currentTime() const override { return m_currentTime; }
    void setCurrentTime(double seconds) override { m_currentTime = seconds; }
    double duration() const override { return m_duration; }

    // Test controls: what the sound output would report.
    void finish(bool successfully = true);
    void failDecoding(std::exception_ptr error = nullptr);
    bool hasCallbacks() const { return bool(m_callbacks.finished); }

    const QByteArray audioData;
    float rate() const { return m_rate; }
    bool prepared() const { return m_prepared; }
    bool stopped() const { return m_stopped; }
    int playCalls() const { return m_playCalls; }

private:
    Callbacks m_callbacks;
    double m_duration;
    double m_currentTime = 0;
    float m_rate = 1.0f;
    bool m_prepared = false;
    bool m_playing = false;
    bool m_stopped = false;
    int m_playCalls = 0;
};

class FakeSegmentOutput final : public SegmentOutput
{
public:
    // Segment bytes are "<seconds>" or "<seconds>:<anything>"; anything else fails to open.
    std::shared_ptr<SegmentPlayer> makePlayer(const QByteArray& audioData) override;
    void setUpcoming(const QList<QByteArray>& audioData) override { upcoming = audioData; }

    // Makes the next makePlayer() throw.
    bool failNextPlayer = false;
    std::vector<std::shared_ptr<FakeSegmentPlayer>> players;
    QList<QByteArray> upcoming;

    FakeSegmentPlayer* last() const { return players.empty() ? nullptr : players.back().get(); }
};

// Segment bytes the fake output opens as `seconds` long; `tag` tells segments apart.
QByteArray fakeSegmentData(double seconds, const QByteArray& tag = {});

} // namespace vorela::speech::testing
