#pragma once
// The shortcuts and listening pages of the main window and their services: the listening
// settings service over the user's playback settings, the catalogue, playback, the reconciler and
// the per-user database; the listening page's shortcut service; the statistics service over
// "ttsStatsTracker"; and the makers that put both pages into the shell's slots. Each shell's
// content keeps one integration per page for as long as it lives.

#include "Foundation/container.h"

#include <memory>

namespace vorela {

class AppTTSStatsService;
class TextToSpeechFlowIntegration;
class TextToSpeechSettingsServiceAdapter;
class TextToSpeechShortcutServiceAdapter;

std::shared_ptr<TextToSpeechSettingsServiceAdapter> makeTextToSpeechSettingsServiceAdapter(
    fdn::ServiceContainer& container);
std::shared_ptr<AppTTSStatsService> makeAppTTSStatsService(fdn::ServiceContainer& container);
// Over new settings, shortcut and statistics services and "analyticsService"; bound at once.
std::unique_ptr<TextToSpeechFlowIntegration> makeTextToSpeechFlowIntegration(fdn::ServiceContainer& container);
// The listening page of the latest window content; null before it is made or after it went.
TextToSpeechFlowIntegration* currentListeningIntegration();
// The listening page scrolls to its history now, or when it is next made.
void requestListeningHistoryScroll();
// The listening page's voice picker opens now, or when the page is next made.
void openListeningVoicePicker();

// Fills the shell's shortcuts and listening slots.
void registerShortcutsAndListeningPages(fdn::ServiceContainer& container);

} // namespace vorela
