#pragma once
// Where the engine pipeline meets the capture engine: the driver through which sessions arm, end
// and abort engine sessions, and the host's callback object of one session. The sink stores the
// text-free terminal row durably and hands everything else to main-thread handlers; it keeps no
// field text.
#include "Dictation/EditCapture/Journal/capture_row_outbox.h"
#include "oracle_core/oracle.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace vorela {

// Mirrors the engine's session functions so that sessions and services can be given another
// driver. Synchronous, called on the main thread.
class OracleCaptureDriving
{
public:
    virtual ~OracleCaptureDriving() = default;
    virtual std::shared_ptr<oracle_core::CaptureHandle> arm(
        const oracle_core::CaptureHeader& header, const oracle_core::CaptureArmWitness& witness,
        std::uint64_t timeoutMs, const std::shared_ptr<oracle_core::CaptureHandle>& predecessor,
        std::shared_ptr<oracle_core::CaptureSink> sink) = 0;
    virtual void finalize(const std::shared_ptr<oracle_core::CaptureHandle>& handle,
                          oracle_core::FinalizeTrigger trigger) = 0;
    virtual void abort(const std::shared_ptr<oracle_core::CaptureHandle>& handle, oracle_core::AbortCause cause) = 0;
};

// Forwards every call unchanged to the engine.
class OracleCaptureDriver final : public OracleCaptureDriving
{
public:
    std::shared_ptr<oracle_core::CaptureHandle> arm(const oracle_core::CaptureHeader& header,
                                                    const oracle_core::CaptureArmWitness& witness,
                                                    std::uint64_t timeoutMs,
                                                    const std::shared_ptr<oracle_core::CaptureHandle>& predecessor,
                                                    std::shared_ptr<oracle_core::CaptureSink> sink) override;
    void finalize(const std::shared_ptr<oracle_core::CaptureHandle>& handle,
                  oracle_core::FinalizeTrigger trigger) override;
    void abort(const std::shared_ptr<oracle_core::CaptureHandle>& handle, oracle_core::AbortCause cause) override;
};

class CaptureSinkLifetime;

// The host's callback object of one capture session. The engine calls it on its poll thread or
// inside an engine call on the caller's thread; every handler runs later on the main thread, and
// the only lock taken on the engine's thread guards the sink's own flags.
class DictationCaptureRowSink final : public oracle_core::CaptureSink
{
public:
    using EditPairHandler = std::function<void(const QString& baseline, const QString& edited,
                                               const std::optional<QString>& serverSessionId)>;
    using LiveEditHandler = std::function<void(const QString& region)>;
    using TerminalHandler = std::function<void()>;
    using DebugRowHandler = std::function<void(const oracle_core::CaptureRow& row, bool persisted)>;

    DictationCaptureRowSink(std::shared_ptr<CaptureRowOutbox> outbox, std::optional<QString> ownerUserId,
                            EditPairHandler editPairHandler, LiveEditHandler liveEditHandler,
                            TerminalHandler terminalHandler, DebugRowHandler debugRowHandler = {});
    ~DictationCaptureRowSink() override;
    DictationCaptureRowSink(const DictationCaptureRowSink&) = delete;
    DictationCaptureRowSink& operator=(const DictationCaptureRowSink&) = delete;

    static const QString& logLabel();

    // True when the row was durably queued; the calling thread waits for that one write.
    bool onRow(const oracle_core::CaptureRow& row) override;
    void onEditPair(const std::string& baseline, const std::string& edited,
                    const std::optional<std::string>& serverSessionId) override;
    void onLiveEdit(const std::string& region) override;

    // A newer session superseded this one: no further live edit reaches its handler, including
    // one already on its way to the main thread. Rows and edit pairs still flow.
    void retire();

    const std::optional<QString>& ownerUserId() const { return m_ownerUserId; }

private:
    std::shared_ptr<CaptureRowOutbox> m_outbox;
    std::optional<QString> m_ownerUserId;
    EditPairHandler m_editPairHandler;
    LiveEditHandler m_liveEditHandler;
    TerminalHandler m_terminalHandler;
    DebugRowHandler m_debugRowHandler;
    std::shared_ptr<CaptureSinkLifetime> m_lifetime;
};

} // namespace vorela
