// Making detectors: over the shipped model, over a given model file, and the process's shared one.
#pragma once

#include "VADKit/voice_activity_detector.h"

#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace VADKit {

// The module's resource bundle "VADKit_VADKit.bundle", found once per process on first use.
class VADKitResources
{
public:
    VADKitResources() = delete;
    // Stops the program with "unable to find bundle named VADKit_VADKit" when no candidate holds it.
    static QString bundlePath();
    // The shipped model "silero_vad.onnx" in the bundle, when it is there.
    static std::optional<QString> sileroVADModelURL();
    // Tests: use this folder as the bundle (nullopt: find it again).
    static void setBundlePathForTesting(std::optional<QString> path);
};

// How long the shared detector's model stays open after the detector's last frame or hand-out:
// the on-device recognizer's decoder goes after as long, so a dictation after a pause finds the
// whole road cold or warm together, and dictations in a row keep both.
constexpr std::chrono::milliseconds sharedDetectorIdleRelease{30000};

class VADFactory
{
public:
    VADFactory() = delete;

    enum class Provider { silero };

    // Null when the model is missing or the detector cannot be made (the reason is dropped).
    static std::shared_ptr<TrimmingVoiceActivityDetector> createSilero(
        VADConfiguration configuration = VADConfiguration::defaultConfiguration());
    static std::shared_ptr<TrimmingVoiceActivityDetector> createSilero(
        const QString& modelURL, VADConfiguration configuration = VADConfiguration::defaultConfiguration());

    // Main thread. The process's one detector, reset before it is handed out; the configuration
    // of the first one made stays. Made off the main thread; null (tried again next time) when
    // it cannot be made, or its model, released `sharedDetectorIdleRelease` after its last use,
    // cannot be opened again.
    static QCoro::Task<std::shared_ptr<TrimmingVoiceActivityDetector>> sharedSilero(
        VADConfiguration configuration = VADConfiguration::defaultConfiguration());

    // Tests: forget the shared detector.
    static void resetSharedForTesting();
};

} // namespace VADKit
