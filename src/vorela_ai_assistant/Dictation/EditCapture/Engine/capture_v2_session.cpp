#include "Dictation/EditCapture/Engine/capture_v2_session.h"

#include "Foundation/executor.h"
#include "Foundation/log.h"

#include <limits>

namespace vorela {

namespace {

const fdn::Logger& sessionLog()
{
    static const fdn::Logger log(CaptureV2Session::logLabel());
    return log;
}

// The session and its relay belong to the main thread; a last reference dropped elsewhere (a
// sink's job, an engine thread) moves the destruction there.
template<typename T>
std::shared_ptr<T> mainThreadOwned(T* object)
{
    return std::shared_ptr<T>(object, [](T* owned) {
        fdn::Executor& main = fdn::mainExecutor();
        if (main.isCurrent())
            delete owned;
        else
            main.post([owned] { delete owned; });
    });
}

} // namespace

std::optional<std::uint64_t> CaptureV2SessionContext::timeoutMsForWindow(std::int64_t windowSeconds)
{
    if (windowSeconds < 0 || std::uint64_t(windowSeconds) > std::numeric_limits<std::uint64_t>::max() / 1000)
        return std::nullopt;
    return std::uint64_t(windowSeconds) * 1000;
}

CaptureV2Session::CaptureV2Session(AccessibilityKit::AXElementRef element, std::uint64_t expectedCaptureElementHash,
                                   std::optional<std::int32_t> targetProcessIdentifier,
                                   std::optional<QString> targetBundleId, std::optional<std::int64_t> sequenceOrdinal,
                                   std::uint64_t armOrder, CaptureV2SessionContext captureV2)
    : m_element(std::move(element))
    , m_expectedCaptureElementHash(expectedCaptureElementHash)
    , m_targetProcessIdentifier(targetProcessIdentifier)
    , m_targetBundleId(std::move(targetBundleId))
    , m_sequenceOrdinal(sequenceOrdinal)
    , m_armOrder(armOrder)
    , m_captureV2(std::move(captureV2))
{
}

std::shared_ptr<CaptureV2Session> CaptureV2Session::make(AccessibilityKit::AXElementRef element,
                                                         std::uint64_t expectedCaptureElementHash,
                                                         std::optional<std::int32_t> targetProcessIdentifier,
                                                         std::optional<QString> targetBundleId,
                                                         std::optional<std::int64_t> sequenceOrdinal,
                                                         std::uint64_t armOrder, CaptureV2SessionContext captureV2)
{
    return mainThreadOwned(new CaptureV2Session(std::move(element), expectedCaptureElementHash, targetProcessIdentifier,
                                                std::move(targetBundleId), sequenceOrdinal, armOrder,
                                                std::move(captureV2)));
}

CaptureV2Session::~CaptureV2Session() = default;

const QString& CaptureV2Session::logLabel()
{
    static const QString label = QStringLiteral("com.vorela.ai-assistant.DictationEditCaptureV2Service");
    return label;
}

bool CaptureV2Session::start(const oracle_core::CaptureArmWitness& witness,
                             const std::shared_ptr<oracle_core::CaptureHandle>& predecessor)
{
    std::shared_ptr<oracle_core::CaptureHandle> handle;
    if (m_captureV2.driver)
        handle = m_captureV2.driver->arm(m_captureV2.header, witness, m_captureV2.timeoutMs, predecessor,
                                         m_captureV2.sink);
    m_captureV2Handle = std::move(handle);
    if (!m_captureV2Handle) {
        // The engine has delivered its not-armed row through the sink already.
        markTerminated();
        return false;
    }
    sessionLog().info("Session armed on v2 witness path");
    return true;
}

template<typename EngineCall>
void CaptureV2Session::end(EngineCall&& call)
{
    if (m_isFinished)
        return;
    if (m_captureV2Handle && m_captureV2.driver)
        call(*m_captureV2.driver, m_captureV2Handle);
    // The engine call may have ended the session through a re-entrant path.
    if (m_isFinished)
        return;
    m_isFinished = true;
    runTermination();
}

void CaptureV2Session::finalize(oracle_core::FinalizeTrigger trigger)
{
    end([trigger](OracleCaptureDriving& driver, const std::shared_ptr<oracle_core::CaptureHandle>& handle) {
        driver.finalize(handle, trigger);
    });
}

void CaptureV2Session::abort(oracle_core::AbortCause cause)
{
    end([cause](OracleCaptureDriving& driver, const std::shared_ptr<oracle_core::CaptureHandle>& handle) {
        driver.abort(handle, cause);
    });
}

void CaptureV2Session::markTerminated()
{
    if (m_isFinished)
        return;
    m_isFinished = true;
    runTermination();
}

void CaptureV2Session::runTermination()
{
    // Taken before the call: it runs at most once and is released afterwards, even when it
    // re-enters the session.
    std::function<void()> callback = std::move(m_onTerminated);
    m_onTerminated = nullptr;
    if (callback)
        callback();
}

std::shared_ptr<CaptureV2TerminalRelay> CaptureV2TerminalRelay::make()
{
    return mainThreadOwned(new CaptureV2TerminalRelay());
}

CaptureV2TerminalRelay::~CaptureV2TerminalRelay() = default;

void CaptureV2TerminalRelay::notifyTerminal()
{
    if (const std::shared_ptr<CaptureV2Session> session = m_session.lock())
        session->markTerminated();
}

DictationCaptureRowSink::TerminalHandler CaptureV2TerminalRelay::terminalHandler(
    std::shared_ptr<CaptureV2TerminalRelay> relay)
{
    return [relay = std::move(relay)] { relay->notifyTerminal(); };
}

} // namespace vorela
