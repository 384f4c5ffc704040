#pragma once

// Listening in the service container: the listening session service that cuts read-aloud
// playback into sessions, the event tracker that sends the listening events, and the listening
// statistics of the signed-in user. Each is made on first resolve on the main thread and lives
// for the whole process.

#include "Foundation/container.h"

#include <memory>

namespace vorela {

class ListeningEventTracker;
class ListeningSessionService;
class TTSStatsTracker;

std::shared_ptr<ListeningEventTracker> makeListeningEventTracker(fdn::ServiceContainer& container);
std::shared_ptr<ListeningSessionService> makeListeningSessionService(fdn::ServiceContainer& container);
std::shared_ptr<TTSStatsTracker> makeTTSStatsTracker(fdn::ServiceContainer& container);

// Sends through "analyticsService"; the website owner is the uid signed in at each call.
inline const fdn::Key<ListeningEventTracker> listeningEventTrackerKey{
    QStringLiteral("listeningEventTracker"), fdn::Lifetime::shared, fdn::ThreadRule::main, makeListeningEventTracker};

// Follows "audioService" and reports through "listeningEventTracker"; the session open at quit
// is closed in the process's shutdown sequence.
inline const fdn::Key<ListeningSessionService> listeningSessionServiceKey{QStringLiteral("listeningSessionService"),
                                                                          fdn::Lifetime::shared, fdn::ThreadRule::main,
                                                                          makeListeningSessionService};

// Reads and writes the signed-in user's database through "databaseAccessor".
inline const fdn::Key<TTSStatsTracker> ttsStatsTrackerKey{QStringLiteral("ttsStatsTracker"), fdn::Lifetime::shared,
                                                          fdn::ThreadRule::main, makeTTSStatsTracker};

} // namespace vorela
