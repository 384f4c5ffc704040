#pragma once
// Finishes a stopped dictation: decides how the text was delivered (inserted, left on the
// clipboard, offered for copying, refused by secure input), copies it where the rules ask,
// completes the perceived-latency measurement, records the statistics row and the receiving
// application, emits the result reports and answers the outcome the idle state shows. For an
// empty transcript it judges whether the user spoke, picks the idle context, purges the stored
// session where nothing worth a retry is left, and reports the failure. Main thread; nothing
// here fails towards the caller.

#include "Dictation/Contracts/Results/dictation_result_processing.h"
#include "Dictation/Contracts/Results/insertion_report.h"
#include "Screenshot/secure_input_hint.h"

#include "Foundation/clock.h"
#include "Foundation/log.h"

#include <QString>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace ShortcutsKit {
class KeyCombo;
}

namespace vorela {

class ActivationTracking;
class DictationClipboardHandling;
class DictationEventTracking;
class DictationFailureReporting;
class DictationStatsTracking;
class EmptyTranscriptionClassifying;
class RunningApplicationNameResolving;

namespace readaloud {
class LatencyTrackerCore;
}

struct DictationResultProcessorServices
{
    std::shared_ptr<DictationStatsTracking> statsTracker;
    std::shared_ptr<DictationClipboardHandling> clipboard;
    std::shared_ptr<DictationEventTracking> eventTracker;
    std::shared_ptr<DictationFailureReporting> failureReporter;
    std::shared_ptr<ActivationTracking> activationTracker;
    std::shared_ptr<EmptyTranscriptionClassifying> emptyTranscriptionClassifier;
    std::shared_ptr<RunningApplicationNameResolving> applicationNames;
    // The dictation's perceived-latency measurement; absent: nothing measures.
    readaloud::LatencyTrackerCore* latencyTracker = nullptr;
    // Why secure input blocked the insertion, for the dictation state.
    std::function<void(screenshot::SecureInputCause)> onSecureInputCause;
    // Secure input was on at some point of the session, or is on now. Asked at each step.
    std::function<bool()> secureInputOverlappedSession;
    // The hands-free shortcut cannot reach us while secure input is on.
    std::function<bool()> handsFreeUndeliverableDuringSecureInput;
    // The accessibility wake's last outcome for an application, for the failed-insertion warning.
    std::function<std::optional<QString>(const std::optional<QString>& bundleId)> wakeSummary;
    fdn::Logger logger{QStringLiteral("com.vorela.ai-assistant.DictationResultProcessor")};
    // For the session's duration; the default clock when none is given.
    const fdn::Clock* clock = nullptr;
};

// The failure an empty transcript is reported with.
class EmptyTranscriptionError final : public std::exception
{
public:
    const char* what() const noexcept override { return "Empty transcription"; }
    static QString domain() { return QStringLiteral("DictationOrchestrator"); }
    static int code() { return -1; }
};

class DictationResultProcessor final : public DictationResultProcessing
{
public:
    explicit DictationResultProcessor(DictationResultProcessorServices services);

    QCoro::Task<DictationOutcome> processSuccessfulTranscription(SuccessfulTranscription input) override;
    QCoro::Task<DictationOutcome> processEmptyTranscription(EmptyTranscriptionInput input) override;

private:
    void warnFailedInsertion(const InsertionReport& report) const;

    DictationResultProcessorServices m_services;
};

// Why secure input kept the text out, from the insertion report's field assessment and target.
screenshot::SecureInputCause secureInputCause(const std::optional<QString>& assessment,
                                              const std::optional<QString>& targetBundleId);
// "Vorela Cloud" for "online", "offline" for "offline", none otherwise.
std::optional<QString> fallbackSourceLabel(const std::optional<QString>& startMode);
// Pieces between U+0020 only; tabs and line breaks do not split.
std::int64_t spaceSeparatedWordCount(const QString& text);
// The hands-free shortcut cannot be delivered as a global hot key while secure input is on.
bool secureInputUndeliverable(const ShortcutsKit::KeyCombo& combo);

} // namespace vorela
