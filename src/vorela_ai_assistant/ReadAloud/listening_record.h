// The bookkeeping of the reading that plays: how long it played and at what speed, how far it was
// spoken and whether its history row is stored; its listening statistics reported once it ends.
// Main thread only.
#pragma once

#include "Playback/audio_service.h"

#include "Foundation/clock.h"

#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace vorela::readaloud {

class ReadAloudNeighbours;

class ListeningRecord
{
public:
    // `rate` reads the playback speed when a stretch of playing ends.
    ListeningRecord(fdn::Clock& clock, std::weak_ptr<ReadAloudNeighbours> neighbours, std::function<float()> rate);

    // A new reading: what was recorded of the one before is let go (end it first to report it).
    void begin(QUuid sessionId, QString text);
    // The reading ends: its statistics are reported when it was spoken for some time, and it is forgotten.
    void end();
    bool isCurrent(QUuid sessionId) const { return m_sessionId == sessionId; }
    // The history row of the reading is stored; nothing for a reading that has since been replaced.
    void markStored(QUuid sessionId);
    // A history row was deleted: a reading of that text is no longer one of the history.
    void forgetText(const QString& text);
    void setSpokenOffset(qint64 offset) { m_spokenOffset = offset; }
    // Playing starts the clock, a pause stops it, idle stops it and ends the reading.
    void follow(playback::AudioState state);

    // Runs of non-space characters.
    static qint64 wordCount(const QString& text);

private:
    void stopPlaying();
    void forget();

    fdn::Clock& m_clock;
    std::weak_ptr<ReadAloudNeighbours> m_neighbours;
    std::function<float()> m_rate;
    std::optional<QUuid> m_sessionId;
    std::optional<QString> m_text;
    bool m_stored = false;
    std::optional<fdn::ContinuousInstant> m_playingStart;
    double m_playedSeconds = 0;
    double m_speedSecondsProduct = 0;
    qint64 m_spokenOffset = 0;
};

} // namespace vorela::readaloud
