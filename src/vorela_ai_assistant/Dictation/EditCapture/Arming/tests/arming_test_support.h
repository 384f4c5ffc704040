#pragma once
// Stand-ins for the arming service's tests: an engine driver that keeps every call and can refuse
// an arm the way the engine does, a poster that keeps every row it is handed, observability that
// keeps every sequence observation, and a log that keeps every line with its level.
#include "Dictation/EditCapture/Engine/capture_v2_sequence_observation.h"
#include "Dictation/EditCapture/Engine/oracle_capture_seam.h"
#include "Dictation/EditCapture/Journal/capture_row_outbox.h"

#include "Foundation/log.h"
#include "Foundation/stream.h"

#include <QStringList>

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace vorela::testing {

class RecordingCaptureDriver final : public OracleCaptureDriving
{
public:
    struct Arm
    {
        oracle_core::CaptureHeader header;
        oracle_core::CaptureArmWitness witness;
        std::uint64_t timeoutMs = 0;
        std::shared_ptr<oracle_core::CaptureHandle> predecessor;
        std::shared_ptr<oracle_core::CaptureSink> sink;
        // Absent when refused.
        std::shared_ptr<oracle_core::CaptureHandle> handle;
    };

    std::shared_ptr<oracle_core::CaptureHandle> arm(const oracle_core::CaptureHeader& header,
                                                    const oracle_core::CaptureArmWitness& witness,
                                                    std::uint64_t timeoutMs,
                                                    const std::shared_ptr<oracle_core::CaptureHandle>& predecessor,
                                                    std::shared_ptr<oracle_core::CaptureSink> sink) override
    {
        Arm arm{header, witness, timeoutMs, predecessor, sink, nullptr};
        if (refusesArms) {
            // As the engine does: the not_armed row reaches the sink before the call returns.
            oracle_core::CaptureRow row;
            row.header = header;
            row.outcome.lifecycleReason = "ownership_mismatch";
            sink->onRow(row);
        } else {
            arm.handle = oracle_core::CaptureHandle::adopt(nullptr);
        }
        arms.push_back(arm);
        return arm.handle;
    }
    void finalize(const std::shared_ptr<oracle_core::CaptureHandle>& handle,
                  oracle_core::FinalizeTrigger trigger) override
    {
        ends.push_back({armIndexOf(handle), QString::fromLatin1(oracle_core::reasonName(trigger).data())});
    }
    void abort(const std::shared_ptr<oracle_core::CaptureHandle>& handle, oracle_core::AbortCause cause) override
    {
        ends.push_back({armIndexOf(handle), QString::fromLatin1(oracle_core::reasonName(cause).data())});
    }

    int armIndexOf(const std::shared_ptr<oracle_core::CaptureHandle>& handle) const
    {
        for (std::size_t i = 0; i < arms.size(); ++i) {
            if (arms[i].handle && arms[i].handle == handle)
                return int(i);
        }
        return -1;
    }

    bool refusesArms = false;
    std::vector<Arm> arms;
    // Which arm each finalize or abort ended, with its trigger or cause ("manual",
    // "unattributed_rearm", ...), in call order.
    std::vector<std::pair<int, QString>> ends;
};

// Keeps every row posted and accepts it.
class KeptRowsPoster final : public CaptureRowPosting
{
public:
    QCoro::Task<CapturePostOutcome> post(oracle_core::CaptureRow row, std::optional<QString>) override
    {
        {
            std::lock_guard lock(m_mutex);
            m_rows.push_back(std::move(row));
        }
        co_return CapturePostOutcome::accepted();
    }
    std::vector<oracle_core::CaptureRow> rows() const
    {
        std::lock_guard lock(m_mutex);
        return m_rows;
    }
    // The lifecycle reasons of the rows, in posting order.
    QStringList reasons() const
    {
        QStringList all;
        for (const auto& row : rows())
            all.push_back(QString::fromStdString(row.outcome.lifecycleReason.value_or("<none>")));
        return all;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<oracle_core::CaptureRow> m_rows;
};

class KeptSequenceObservations final : public CaptureV2SequenceObservability
{
public:
    void record(const CaptureV2SequenceObservation& observation, const SessionID& sessionId) override
    {
        recorded.emplace_back(sessionId.rawValue, observation);
    }
    std::vector<std::pair<QUuid, CaptureV2SequenceObservation>> recorded;
};

struct KeptLine
{
    fdn::LogLevel level;
    QString message;
};

class KeptLevelledLines final : public fdn::LogHandler
{
public:
    explicit KeptLevelledLines(std::shared_ptr<std::vector<KeptLine>> lines)
        : fdn::LogHandler(fdn::LogLevel::trace)
        , m_lines(std::move(lines))
    {
    }
    void log(fdn::LogLevel level, const QString& message, const fdn::LogMetadata&, const QString&, const char*,
             const char*, int) override
    {
        std::lock_guard lock(m_mutex);
        m_lines->push_back({level, message});
    }

private:
    std::mutex m_mutex;
    std::shared_ptr<std::vector<KeptLine>> m_lines;
};

struct KeptLevelledLog
{
    std::shared_ptr<std::vector<KeptLine>> lines = std::make_shared<std::vector<KeptLine>>();
    std::shared_ptr<const fdn::Logger> logger = std::make_shared<fdn::Logger>(
        QStringLiteral("com.vorela.ai-assistant.DictationEditCaptureV2Service"),
        std::make_shared<KeptLevelledLines>(lines));

    // The lines that start with `prefix`, whatever their level.
    QStringList matching(const QString& prefix) const
    {
        QStringList found;
        for (const auto& line : *lines) {
            if (line.message.startsWith(prefix))
                found.push_back(line.message);
        }
        return found;
    }
    std::optional<fdn::LogLevel> levelOf(const QString& message) const
    {
        for (const auto& line : *lines) {
            if (line.message == message)
                return line.level;
        }
        return std::nullopt;
    }
};

} // namespace vorela::testing
