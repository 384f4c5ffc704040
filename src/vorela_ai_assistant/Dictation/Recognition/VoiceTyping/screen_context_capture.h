#pragma once
// What the user is dictating into, read from the frontmost application and sent to the cloud
// voice-typing service with the user's dictionary. Dictation never waits on a slow accessibility
// tree: the read runs on the work pool under a deadline, at most three reads run at once in
// the process, and a read that overstays is abandoned (it keeps its slot until it returns).

#include "Dictation/Recognition/CaptureContext/capture_context.h"
#include "Dictation/Recognition/DictionarySnapshot/dictionary_snapshot_providing.h"
#include "Dictation/Recognition/SpeechToText/screen_context_capture_report.h"
#include "Foundation/clock.h"
#include "Foundation/raw_value.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <QCoro/QCoroTask>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <semaphore>
#include <string_view>

namespace vorela {

struct ScreenContextOutcome
{
    enum class Kind { complete, partial, unavailable };
    enum class Failure { cancelled, cannotComplete };

    Kind kind = Kind::unavailable;
    // Always for complete; for partial when some of it was read.
    std::optional<capture::Context> context{};
    // Why an unavailable capture read nothing.
    Failure failure = Failure::cannotComplete;
    // A partial capture stopped at its deadline.
    bool deadlineExpired = false;
};

struct EncodedScreenContext
{
    // The whole "Context" message; absent when there is nothing to send.
    std::optional<QByteArray> payload;
    ScreenContextCaptureMetrics metrics;
};

struct FrontmostApplicationFacts
{
    std::optional<QString> bundleId;
    std::int64_t processId = 0;
};

// The cap on screen-context reads running at once; the process has one. An abandoned read gives
// its slot back whenever it returns, so a read holds the slots it takes from.
class ScreenContextReadSlots
{
public:
    static constexpr std::ptrdiff_t capacity = 3;

    bool tryTakeFor(std::chrono::steady_clock::duration wait) { return m_slots.try_acquire_for(wait); }
    void giveBack() { m_slots.release(); }

private:
    std::counting_semaphore<capacity> m_slots{capacity};
};

class ScreenContextCapture
{
public:
    static constexpr fdn::Duration readBudget = std::chrono::milliseconds(1500);
    // A read is admitted at least this long before its deadline.
    static constexpr fdn::Duration admissionMargin = std::chrono::milliseconds(20);

    struct Dependencies
    {
        std::shared_ptr<capture::ContextReading> reader;
        // Nothing when no application is frontmost.
        std::function<std::optional<FrontmostApplicationFacts>()> frontmostApplication{};
        // Required.
        std::shared_ptr<ScreenContextReadSlots> readSlots;
        fdn::Clock* clock = nullptr;
        fdn::Duration budget = readBudget;
        std::int64_t ownProcessId = 0;
    };

    explicit ScreenContextCapture(Dependencies dependencies);

    // On the main thread; never throws.
    QCoro::Task<std::pair<ScreenContextOutcome, ScreenContextCaptureMetrics>> captureScreen();
    // The "Context" message of the capture and the dictionary; never throws.
    QCoro::Task<EncodedScreenContext> encodeCapturedContext(DictionaryContextSnapshot dictionary);

private:
    Dependencies m_dependencies;
};

QJsonObject screenContextPayload(const capture::Context& context);
// Nothing when the dictionary has neither words nor mappings.
std::optional<QJsonObject> userContextPayload(const DictionaryContextSnapshot& dictionary);
// Nothing only when there is neither; a missing screen part is the empty default.
std::optional<QJsonObject> mergeContextPayloads(const std::optional<QJsonObject>& screen,
                                                const std::optional<QJsonObject>& user);

} // namespace vorela
