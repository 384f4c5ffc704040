#pragma once

// The floating mini player in the service container: the window manager that shows the player
// and the subtitles while audio plays, over the shared playback service, the playback settings,
// the read-aloud interactor and telemetry. Making it creates no window: panels appear with the
// first playback.

#include "Foundation/container.h"

#include <memory>

namespace vorela::readaloud {
class PlayerWindowManager;
}

namespace vorela {

// Over "audioService", "playbackPreferences", "playbackInteractor", "currentUserObserver" and
// "appObservability".
std::shared_ptr<readaloud::PlayerWindowManager> makePlayerWindowManager(fdn::ServiceContainer& container);

inline const fdn::Key<readaloud::PlayerWindowManager> playerWindowManagerKey{
    QStringLiteral("playerWindowManager"), fdn::Lifetime::shared, fdn::ThreadRule::main, makePlayerWindowManager};

} // namespace vorela
