#pragma once
// The pill's microphone warning, banners and live-capture watch as the service calls them. The
// service owns the pill, its state handling and placement; these hooks add the rest. The
// default does nothing: no warning, no banner, no capture polling. Main thread.

#include "Dictation/Pill/dictation_pill_decision.h"
#include "Dictation/Contracts/Orchestrator/dictation_observable_state.h"

#include <QPointF>
#include <QSizeF>

namespace vorela {

class DictationPillPeriphery
{
public:
    virtual ~DictationPillPeriphery() = default;

    // Observation (started in this order after the settings loops; stopped before the loops).
    virtual void observeConfiguredMicrophone() {}
    virtual void observeMicrophonePickerSelection() {}
    virtual void startMicrophoneInventoryObservation() {}
    // Ends the microphone watches and their notifications' observers.
    virtual void stopMicrophoneObservation() {}

    // Microphone warning.
    virtual void startMicrophoneHealthPolling() {}
    virtual void updateMicrophoneHealthPolling() {}
    virtual void stopMicrophoneHealthPolling() {}
    virtual void evaluateMicrophoneWarning(bool refreshDetection, double elapsed)
    {
        (void)refreshDetection;
        (void)elapsed;
    }
    virtual void applyMicrophoneWarningEligibility(DictationFlow::DictationMicrophoneWarning warning) { (void)warning; }
    virtual void syncMicrophoneWarningPanel() {}
    virtual void hideMicrophoneWarningPanel() {}
    virtual void resetMicrophoneWarning() {}
    virtual void expireTransientPermissionWarningIfNeeded() {}
    virtual bool rearmExpiredTransientMicrophoneWarningIfNeeded() { return false; }
    virtual void dismissMicrophoneWarningByUser() {}
    // The card's action for `warning` (reported first).
    virtual void performMicrophoneWarningAction(DictationFlow::DictationMicrophoneWarning warning) { (void)warning; }
    virtual QPointF microphoneWarningPanelOrigin(QPointF pillOrigin, QSizeF panelSize) const
    {
        (void)panelSize;
        return pillOrigin;
    }
    // A recording started: the per-session warning bookkeeping is cleared.
    virtual void clearWarningDrivenMicrophoneSelection() {}

    // Banners.
    virtual void maybeShowInterruptedBanner(const DictationStateEvent& event) { (void)event; }
    virtual void maybeShowBluetoothTip() {}
    virtual void repositionBluetoothTip(QPointF pillOrigin) { (void)pillOrigin; }
    // Hides the Bluetooth and slow-microphone banners when they are the ones on screen.
    virtual void hidePillBanners() {}

    // Live capture and the slow-microphone watch.
    virtual void startAudioLevelMonitoring() {}
    virtual void startSlowWarmupWatch() {}
    virtual void stopSlowWarmupWatch() {}
};

} // namespace vorela
