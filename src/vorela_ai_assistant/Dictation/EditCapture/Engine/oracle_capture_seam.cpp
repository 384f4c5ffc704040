#include "Dictation/EditCapture/Engine/oracle_capture_seam.h"

#include "Dictation/EditCapture/Journal/capture_row_json.h"
#include "Foundation/executor.h"
#include "Foundation/log.h"
#include "Foundation/task.h"

#include <mutex>

namespace vorela {

std::shared_ptr<oracle_core::CaptureHandle> OracleCaptureDriver::arm(
    const oracle_core::CaptureHeader& header, const oracle_core::CaptureArmWitness& witness, std::uint64_t timeoutMs,
    const std::shared_ptr<oracle_core::CaptureHandle>& predecessor, std::shared_ptr<oracle_core::CaptureSink> sink)
{
    return oracle_core::captureArmFromWitness(header, witness, timeoutMs, predecessor, std::move(sink));
}

void OracleCaptureDriver::finalize(const std::shared_ptr<oracle_core::CaptureHandle>& handle,
                                   oracle_core::FinalizeTrigger trigger)
{
    oracle_core::captureFinalize(handle, trigger);
}

void OracleCaptureDriver::abort(const std::shared_ptr<oracle_core::CaptureHandle>& handle,
                                oracle_core::AbortCause cause)
{
    oracle_core::captureAbort(handle, cause);
}

// The sink's flags, the only state touched on the engine's thread. `generation` moves on every
// change, so a live edit seen before a retire or the terminal row is dropped when its main-thread
// turn comes.
class CaptureSinkLifetime
{
public:
    void markTerminal()
    {
        std::lock_guard guard(m_lock);
        ++m_generation;
        m_active = false;
        m_terminal = true;
    }
    void retire()
    {
        std::lock_guard guard(m_lock);
        ++m_generation;
        m_active = false;
    }
    std::optional<std::uint64_t> deliveringGeneration()
    {
        std::lock_guard guard(m_lock);
        if (!m_active || m_terminal)
            return std::nullopt;
        return m_generation;
    }
    bool stillDelivering(std::uint64_t generation)
    {
        std::lock_guard guard(m_lock);
        return m_active && !m_terminal && m_generation == generation;
    }

private:
    std::mutex m_lock;
    bool m_active = true;
    bool m_terminal = false;
    std::uint64_t m_generation = 0;
};

namespace {

const fdn::Logger& seamLog()
{
    static const fdn::Logger log(DictationCaptureRowSink::logLabel());
    return log;
}

QString fromUtf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

} // namespace

DictationCaptureRowSink::DictationCaptureRowSink(std::shared_ptr<CaptureRowOutbox> outbox,
                                                 std::optional<QString> ownerUserId, EditPairHandler editPairHandler,
                                                 LiveEditHandler liveEditHandler, TerminalHandler terminalHandler,
                                                 DebugRowHandler debugRowHandler)
    : m_outbox(std::move(outbox))
    , m_ownerUserId(std::move(ownerUserId))
    , m_editPairHandler(std::move(editPairHandler))
    , m_liveEditHandler(std::move(liveEditHandler))
    , m_terminalHandler(std::move(terminalHandler))
    , m_debugRowHandler(std::move(debugRowHandler))
    , m_lifetime(std::make_shared<CaptureSinkLifetime>())
{
}

DictationCaptureRowSink::~DictationCaptureRowSink() = default;

const QString& DictationCaptureRowSink::logLabel()
{
    static const QString label = QStringLiteral("com.vorela.ai-assistant.OracleCaptureSeam");
    return label;
}

bool DictationCaptureRowSink::onRow(const oracle_core::CaptureRow& row)
{
    m_lifetime->markTerminal();

    bool persisted = false;
    if (m_outbox) {
        try {
            persisted = m_outbox->append(row, m_ownerUserId);
        } catch (...) {
            persisted = false;
        }
    }
    const QString captureId = fromUtf8(row.header.captureId);
    const QString state = lifecycleStateName(row.outcome.lifecycleState);

    fdn::mainExecutor().post([debug = m_debugRowHandler, terminal = m_terminalHandler, row, persisted] {
        if (debug)
            debug(row, persisted);
        if (terminal)
            terminal();
    });

    if (persisted) {
        seamLog().debug(QStringLiteral("Capture row persisted. capture_id=") + captureId
                        + QStringLiteral(" lifecycle_state=") + state);
        // The outbox's client lives on the main thread: its deliveries start there.
        fdn::spawn(fdn::mainExecutor(),
                   [outbox = m_outbox, captureId]() -> QCoro::Task<void> { co_await outbox->deliverNow(captureId); });
    } else {
        seamLog().error(QStringLiteral("Capture row persist FAILED; acked false (Oracle records it as a diagnostic, "
                                       "no retry). capture_id=")
                        + captureId + QStringLiteral(" lifecycle_state=") + state);
    }
    return persisted;
}

void DictationCaptureRowSink::onEditPair(const std::string& baseline, const std::string& edited,
                                         const std::optional<std::string>& serverSessionId)
{
    // Delivered whatever became of the row: an edit never depends on persistence.
    std::optional<QString> server;
    if (serverSessionId)
        server = fromUtf8(*serverSessionId);
    fdn::mainExecutor().post(
        [handler = m_editPairHandler, baseline = fromUtf8(baseline), edited = fromUtf8(edited), server] {
        if (handler)
            handler(baseline, edited, server);
    });
}

void DictationCaptureRowSink::onLiveEdit(const std::string& region)
{
    const std::optional<std::uint64_t> generation = m_lifetime->deliveringGeneration();
    if (!generation)
        return;
    fdn::mainExecutor().post(
        [lifetime = m_lifetime, handler = m_liveEditHandler, region = fromUtf8(region), seen = *generation] {
        if (lifetime->stillDelivering(seen) && handler)
            handler(region);
    });
}

void DictationCaptureRowSink::retire()
{
    m_lifetime->retire();
}

} // namespace vorela
