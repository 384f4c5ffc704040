#pragma once

// The long-running and database parts of the read-aloud interactor's neighbours
// (read_aloud_registrations.cpp), in files of their own: their coroutines and the record store
// they instantiate are most of what those neighbours cost to compile.

#include "Foundation/container.h"
#include "Foundation/notification_center.h"
#include "Foundation/task.h"

#include <QCoro/QCoroTask>

#include <memory>
#include <vector>

namespace vorela::readaloud {
class HeadlessInteractor;
struct StoredTTSSession;
} // namespace vorela::readaloud

namespace vorela {

class CurrentUserObservingService;
class PlaybackUserSettings;

// Stores one read in the signed-in user's database, over "databaseAccessor" resolved now.
QCoro::Task<void> storeTTSSession(fdn::ServiceContainer& container, readaloud::StoredTTSSession session);

// Tells the interactor of every change of the signed-in user.
fdn::TaskHandle<void> followCurrentUser(CurrentUserObservingService& users,
                                        std::weak_ptr<readaloud::HeadlessInteractor> interactor);
// Tells the interactor of deleted history rows.
fdn::NotificationToken followDeletedSessions(std::weak_ptr<readaloud::HeadlessInteractor> interactor,
                                             fdn::NotificationCenter& center);
// The user's stored speed, voice and engine, now and on every change: one task each.
std::vector<fdn::TaskHandle<void>> followPlaybackSettings(std::shared_ptr<PlaybackUserSettings> settings,
                                                          std::weak_ptr<readaloud::HeadlessInteractor> interactor);

} // namespace vorela
