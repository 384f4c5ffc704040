#pragma once
// One capture session of the engine pipeline as the host keeps it: the watched field, its place
// among dictations into that field, what the engine arm needs and the engine's handle. It tells
// its owner exactly once that it has ended, whichever way the end came. Main thread only; a
// session or relay released elsewhere is destroyed on the main thread.
#include "Dictation/EditCapture/Engine/oracle_capture_seam.h"
#include "AccessibilityKit/ax_values.h"
#include "oracle_core/oracle.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace vorela {

struct CaptureV2SessionContext
{
    oracle_core::CaptureHeader header;
    std::shared_ptr<OracleCaptureDriving> driver;
    std::uint64_t timeoutMs = 0;
    std::shared_ptr<DictationCaptureRowSink> sink;

    // The observation window in milliseconds; none for a negative window or one whose
    // milliseconds do not fit.
    static std::optional<std::uint64_t> timeoutMsForWindow(std::int64_t windowSeconds);
};

class CaptureV2Session
{
public:
    static std::shared_ptr<CaptureV2Session> make(AccessibilityKit::AXElementRef element,
                                                  std::uint64_t expectedCaptureElementHash,
                                                  std::optional<std::int32_t> targetProcessIdentifier,
                                                  std::optional<QString> targetBundleId,
                                                  std::optional<std::int64_t> sequenceOrdinal, std::uint64_t armOrder,
                                                  CaptureV2SessionContext captureV2);
    ~CaptureV2Session();
    CaptureV2Session(const CaptureV2Session&) = delete;
    CaptureV2Session& operator=(const CaptureV2Session&) = delete;

    static const QString& logLabel();

    // Set by the owner after creation; taken and called once when the session ends.
    void setOnTerminated(std::function<void()> onTerminated) { m_onTerminated = std::move(onTerminated); }

    // Arms the engine session; false when the engine refused (its row has gone through the sink
    // already) and the session is finished.
    bool start(const oracle_core::CaptureArmWitness& witness,
               const std::shared_ptr<oracle_core::CaptureHandle>& predecessor);
    void finalize(oracle_core::FinalizeTrigger trigger);
    void abort(oracle_core::AbortCause cause);
    // Finished without an engine call.
    void markTerminated();

    const AccessibilityKit::AXElementRef& element() const { return m_element; }
    std::uint64_t expectedCaptureElementHash() const { return m_expectedCaptureElementHash; }
    const std::optional<std::int32_t>& targetProcessIdentifier() const { return m_targetProcessIdentifier; }
    const std::optional<QString>& targetBundleId() const { return m_targetBundleId; }
    const std::optional<std::int64_t>& sequenceOrdinal() const { return m_sequenceOrdinal; }
    std::uint64_t armOrder() const { return m_armOrder; }
    const CaptureV2SessionContext& captureV2() const { return m_captureV2; }
    bool isFinished() const { return m_isFinished; }
    const std::shared_ptr<oracle_core::CaptureHandle>& captureV2Handle() const { return m_captureV2Handle; }

private:
    CaptureV2Session(AccessibilityKit::AXElementRef element, std::uint64_t expectedCaptureElementHash,
                     std::optional<std::int32_t> targetProcessIdentifier, std::optional<QString> targetBundleId,
                     std::optional<std::int64_t> sequenceOrdinal, std::uint64_t armOrder,
                     CaptureV2SessionContext captureV2);
    template<typename EngineCall>
    void end(EngineCall&& call);
    void runTermination();

    std::function<void()> m_onTerminated;
    AccessibilityKit::AXElementRef m_element;
    std::uint64_t m_expectedCaptureElementHash = 0;
    std::optional<std::int32_t> m_targetProcessIdentifier;
    std::optional<QString> m_targetBundleId;
    std::optional<std::int64_t> m_sequenceOrdinal;
    std::uint64_t m_armOrder = 0;
    CaptureV2SessionContext m_captureV2;
    bool m_isFinished = false;
    std::shared_ptr<oracle_core::CaptureHandle> m_captureV2Handle;
};

// Carries the sink's terminal signal back to its session without keeping the session alive.
class CaptureV2TerminalRelay
{
public:
    static std::shared_ptr<CaptureV2TerminalRelay> make();
    ~CaptureV2TerminalRelay();

    void setSession(const std::shared_ptr<CaptureV2Session>& session) { m_session = session; }
    // The session's markTerminated, when it still exists.
    void notifyTerminal();
    // The sink's terminal handler: holds the relay, not the session.
    static DictationCaptureRowSink::TerminalHandler terminalHandler(std::shared_ptr<CaptureV2TerminalRelay> relay);

private:
    CaptureV2TerminalRelay() = default;
    std::weak_ptr<CaptureV2Session> m_session;
};

} // namespace vorela
