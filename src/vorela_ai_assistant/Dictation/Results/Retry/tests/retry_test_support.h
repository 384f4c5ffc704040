#pragma once
// What the retry tests share: an in-memory session store, a speech-to-text service whose finish
// answers after a delay on the default clock (or never), chunk WAV files written from samples,
// and every log line of the program with its level.

#include "Database/DictationSessions/dictation_session_storage.h"
#include "Dictation/Recognition/SpeechToText/stt_session_service.h"

#include "Foundation/clock.h"
#include "Foundation/errors.h"
#include "Foundation/log.h"
#include "Foundation/oneshot.h"
#include "Foundation/task.h"
#include "Foundation/testing/run.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace vorela::retry_testing {

struct LogLine
{
    fdn::LogLevel level;
    QString message;
};

class LevelCapture final : public fdn::LogHandler
{
public:
    explicit LevelCapture(std::shared_ptr<std::vector<LogLine>> lines, std::shared_ptr<std::mutex> mutex)
        : fdn::LogHandler(fdn::LogLevel::trace)
        , m_lines(std::move(lines))
        , m_mutex(std::move(mutex))
    {
    }
    void log(fdn::LogLevel level, const QString& message, const fdn::LogMetadata&, const QString&, const char*,
             const char*, int) override
    {
        std::lock_guard lock(*m_mutex);
        m_lines->push_back({level, message});
    }

private:
    std::shared_ptr<std::vector<LogLine>> m_lines;
    std::shared_ptr<std::mutex> m_mutex;
};

// Every log line of the test program from the first call on.
class ProcessLog
{
public:
    static ProcessLog& instance()
    {
        static ProcessLog* log = [] {
            auto* made = new ProcessLog();
            fdn::LoggingSystem::resetForTesting();
            fdn::LoggingSystem::bootstrap([lines = made->m_lines, mutex = made->m_mutex](const QString&) {
                return std::make_unique<LevelCapture>(lines, mutex);
            });
            return made;
        }();
        return *log;
    }
    // Lines logged since `mark()`.
    std::size_t mark() const
    {
        std::lock_guard lock(*m_mutex);
        return m_lines->size();
    }
    std::vector<LogLine> since(std::size_t from) const
    {
        std::lock_guard lock(*m_mutex);
        return std::vector<LogLine>(m_lines->begin() + static_cast<std::ptrdiff_t>(from), m_lines->end());
    }
    // The lines since `from` that start with `prefix`.
    std::vector<LogLine> matching(std::size_t from, const QString& prefix) const
    {
        std::vector<LogLine> found;
        for (const LogLine& line : since(from)) {
            if (line.message.startsWith(prefix))
                found.push_back(line);
        }
        return found;
    }

private:
    std::shared_ptr<std::vector<LogLine>> m_lines = std::make_shared<std::vector<LogLine>>();
    std::shared_ptr<std::mutex> m_mutex = std::make_shared<std::mutex>();
};

// A canonical 44-byte header and the samples, 16-bit little-endian.
inline QByteArray wavBytes(const std::vector<std::int16_t>& samples, int sampleRate = 16000, int channels = 1)
{
    QByteArray bytes;
    const auto put32 = [&bytes](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes.append(char((v >> (8 * i)) & 0xff));
    };
    const auto put16 = [&bytes](std::uint16_t v) {
        bytes.append(char(v & 0xff));
        bytes.append(char(v >> 8));
    };
    const auto dataLength = static_cast<std::uint32_t>(samples.size() * 2);
    bytes.append("RIFF");
    put32(36 + dataLength);
    bytes.append("WAVEfmt ");
    put32(16);
    put16(1);
    put16(static_cast<std::uint16_t>(channels));
    put32(static_cast<std::uint32_t>(sampleRate));
    put32(static_cast<std::uint32_t>(sampleRate * channels * 2));
    put16(static_cast<std::uint16_t>(channels * 2));
    put16(16);
    bytes.append("data");
    put32(dataLength);
    for (const std::int16_t sample : samples)
        put16(static_cast<std::uint16_t>(sample));
    return bytes;
}

inline QString writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return QString();
    return path;
}

inline DictationSession::Chunk chunk(qint64 index, QString path, double start, double end)
{
    DictationSession::Chunk made;
    made.id = QUuid::createUuid();
    made.index = index;
    made.audioFilePath = std::move(path);
    made.startTime = start;
    made.endTime = end;
    return made;
}

// The rows by id; the load can fail or wait for a gate.
class MemorySessionStorage final : public DictationSessionStorage
{
public:
    std::map<QUuid, DictationSession> sessions;
    std::exception_ptr loadFailure;
    int loads = 0;

    QCoro::Task<void> insertSession(DictationSession session) override
    {
        sessions[session.id] = session;
        co_return;
    }
    QCoro::Task<void> updateSession(DictationSession session) override { co_await insertSession(session); }
    QCoro::Task<void> upsertSession(DictationSession session) override { co_await insertSession(session); }
    QCoro::Task<std::optional<DictationSession>> loadSession(QUuid id) override
    {
        ++loads;
        if (loadFailure)
            std::rethrow_exception(loadFailure);
        const auto found = sessions.find(id);
        std::optional<DictationSession> session;
        if (found != sessions.end())
            session = found->second;
        co_return session;
    }
    QCoro::Task<QList<DictationSession>> loadSessions(DictationSession::Status) override { co_return {}; }
    QCoro::Task<void> deleteSession(QUuid id) override
    {
        sessions.erase(id);
        co_return;
    }
};

// A service whose finish answers `finalText` after `finishDelay` on its clock, fails with
// `finishFailure` then, or, with `finishNeverAnswers`, waits until it is cancelled (and then still
// answers only what a late finish would).
class TimedFinishService final : public STTSessionServicing
{
public:
    explicit TimedFinishService(fdn::Clock& clock) : m_clock(clock) {}

    fdn::Duration finishDelay{};
    QString finalText;
    std::exception_ptr finishFailure;
    std::exception_ptr startFailure;
    bool finishNeverAnswers = false;
    // finalText is only the partial text of a session whose final did not come.
    bool finishGavePartials = false;
    std::optional<QString> offlineText;
    // Resolved when finish is entered, for tests that act during it.
    fdn::OneShot<bool> finishEntered;

    int starts = 0;
    int finishes = 0;
    int cancels = 0;
    std::vector<DictationChunkInfo> chunks;
    std::vector<std::vector<DictationChunkInfo>> offlineRecoveries;
    std::vector<std::int64_t> finishTimeouts;

    QCoro::Task<void> start() override
    {
        ++starts;
        if (startFailure)
            std::rethrow_exception(startFailure);
        co_return;
    }
    QCoro::Task<QString> processChunk(DictationChunkInfo chunk) override
    {
        chunks.push_back(std::move(chunk));
        co_return QString();
    }
    QCoro::Task<QString> processFinalChunk(DictationChunkInfo chunk) override { return processChunk(std::move(chunk)); }
    bool lastFinishDegradedToPartials() const override { return finishGavePartials && finishes > 0; }
    QCoro::Task<void> processTransportChunk(DictationChunkInfo) override { co_return; }
    QCoro::Task<void> processFinalTransportChunk(DictationChunkInfo) override { co_return; }
    QCoro::Task<QString> finish() override
    {
        ++finishes;
        finishEntered.resolve(true);
        if (finishNeverAnswers) {
            const fdn::OneShot<bool> released = m_cancelled;
            co_await released.wait();
        } else if (finishDelay > fdn::Duration::zero()) {
            co_await m_clock.sleep(finishDelay);
        }
        if (finishFailure)
            std::rethrow_exception(finishFailure);
        const QString text = finalText;
        co_return text;
    }
    QCoro::Task<void> cancel() override
    {
        ++cancels;
        m_cancelled.resolve(true);
        co_return;
    }
    QCoro::Task<std::optional<QString>> serverSessionId() override { co_return std::nullopt; }
    QCoro::Task<void> setSessionLogger(std::shared_ptr<DictationSessionLogging>) override { co_return; }
    QCoro::Task<STTSessionTelemetryContext> sessionSummary() override { co_return STTSessionTelemetryContext(); }
    fdn::AsyncStream<STTError> failureStream() override { return fdn::makeStream<STTError>().stream; }
    fdn::AsyncStream<VadActivityEvent> vadActivityStream() override
    {
        return fdn::makeStream<VadActivityEvent>().stream;
    }
    void recordFinishTimeout(std::int64_t timeoutMs) override { finishTimeouts.push_back(timeoutMs); }
    QCoro::Task<std::optional<QString>> recoverOffline(std::vector<DictationChunkInfo> given) override
    {
        offlineRecoveries.push_back(std::move(given));
        const std::optional<QString> text = offlineText;
        co_return text;
    }

private:
    fdn::Clock& m_clock;
    fdn::OneShot<bool> m_cancelled;
};

template<typename R>
QCoro::Task<R> valueOf(fdn::TaskHandle<R> handle)
{
    R value = co_await handle.value();
    co_return value;
}

// The spawned task's result, pumping the loop (and `clock`) until it ends.
template<typename R>
R resultOf(const fdn::TaskHandle<R>& handle, fdn::FakeClock& clock)
{
    return fdn::testing::runTask(valueOf(handle), clock);
}

} // namespace vorela::retry_testing
