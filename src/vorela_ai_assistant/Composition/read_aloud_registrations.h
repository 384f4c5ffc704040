#pragma once

// Reading aloud in the service container: the read-aloud interactor every read request goes
// through, the speed and latency tooltips it shows, and the interactor's view of its neighbours over the
// services already in the container (signed-in user, settings, listening history and session,
// telemetry, screenshot and recognition, banners, latency). Made on first resolve on the main
// thread.

#include "Composition/content_registrations.h"
#include "PerceivedLatency/latency_tracker.h"

#include "Foundation/container.h"

#include <memory>

namespace vorela::readaloud {
class BrowserPermissionService;
class ContentSelectorService;
class HeadlessInteracting;
class LatencyTooltipServiceProtocol;
class ReadAloudNeighbours;
class SpeedTooltipServiceProtocol;

// One of each for the process: the tooltip shows what the readings and dictations measure.
inline const fdn::Key<LatencyTracker> readAloudLatencyTrackerKey{
    QStringLiteral("readAloudLatencyTracker"), fdn::Lifetime::shared, fdn::ThreadRule::main,
    [](fdn::ServiceContainer&) { return std::make_shared<LatencyTracker>(); }};
inline const fdn::Key<DictationLatencyTracker> dictationLatencyTrackerKey{
    QStringLiteral("dictationLatencyTracker"), fdn::Lifetime::shared, fdn::ThreadRule::main,
    [](fdn::ServiceContainer&) { return std::make_shared<DictationLatencyTracker>(); }};

} // namespace vorela::readaloud

namespace vorela {

std::shared_ptr<readaloud::ReadAloudNeighbours> makeReadAloudNeighbours(fdn::ServiceContainer& container);
std::shared_ptr<readaloud::HeadlessInteracting> makePlaybackInteractor(fdn::ServiceContainer& container);
std::shared_ptr<readaloud::SpeedTooltipServiceProtocol> makeSpeedTooltipService(fdn::ServiceContainer& container);
std::shared_ptr<readaloud::LatencyTooltipServiceProtocol> makeLatencyTooltipService(fdn::ServiceContainer& container);

// Made by the text extraction's composition (content_registrations.h).
inline const fdn::Key<readaloud::ContentSelectorService> contentSelectorServiceKey{
    QStringLiteral("contentSelectorService"), fdn::Lifetime::shared, fdn::ThreadRule::main,
    makeSystemContentSelectorService};

inline const fdn::Key<readaloud::SpeedTooltipServiceProtocol> speedTooltipServiceKey{
    QStringLiteral("speedTooltipService"), fdn::Lifetime::shared, fdn::ThreadRule::main, makeSpeedTooltipService};

// Shows each read request's latency, from the shared read-aloud and dictation trackers, while the
// user's switch is on.
inline const fdn::Key<readaloud::LatencyTooltipServiceProtocol> latencyTooltipServiceKey{
    QStringLiteral("latencyTooltipService"), fdn::Lifetime::shared, fdn::ThreadRule::main, makeLatencyTooltipService};

// Over "audioService", "contentSelectorService" and the neighbours above.
inline const fdn::Key<readaloud::HeadlessInteracting> playbackInteractorKey{
    QStringLiteral("playbackInteractor"), fdn::Lifetime::shared, fdn::ThreadRule::main, makePlaybackInteractor};

// Which browsers let page scripts run; made with nothing to resolve.
std::shared_ptr<readaloud::BrowserPermissionService> makeBrowserPermissionService(fdn::ServiceContainer& container);

inline const fdn::Key<readaloud::BrowserPermissionService> browserPermissionServiceKey{
    QStringLiteral("browserPermissionService"), fdn::Lifetime::shared, fdn::ThreadRule::main,
    makeBrowserPermissionService};

} // namespace vorela
