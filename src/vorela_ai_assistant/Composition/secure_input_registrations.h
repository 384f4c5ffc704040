#pragma once

// The secure-input hint in the service container: the coordinator that explains, with one banner
// per episode, why playback shortcuts do not arrive while another client holds the keyboard. It
// reads the shortcut processor's events and secure-input state and the signed-in user's playback
// shortcuts at each use; nothing is started here (the read-aloud interactor starts it).

#include "Screenshot/secure_input_hint.h"

#include "Foundation/container.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace vorela {

// The modifiers of the signed-in user's playback shortcuts that a held modifier can stand for;
// read on the main thread.
QCoro::Task<screenshot::QualifyingModifiers> playbackQualifyingModifiers(fdn::ServiceContainer& container);

// Over "bannerService", "shortcutsProcessor" and "currentUserObserver".
std::shared_ptr<screenshot::SecureInputHintCoordinator> makeSecureInputHintCoordinator(
    fdn::ServiceContainer& container);

inline const fdn::Key<screenshot::SecureInputHintCoordinator> secureInputHintCoordinatorKey{
    QStringLiteral("secureInputHintCoordinator"), fdn::Lifetime::shared, fdn::ThreadRule::main,
    makeSecureInputHintCoordinator};

} // namespace vorela
