// The null sink of scripts/headless-desktop ("testsink") as the desktop tests hear it: its
// monitor recorded with parec, each recorded sample placed on the steady clock; a reader that
// keeps the idle sink awake for a whole run; the silences of a recorded tone.
#pragma once

#include "Foundation/testing/run.h"

#include <QByteArray>
#include <QProcess>
#include <QStringList>
#include <QVector>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

namespace vorela::speech::testing {

class MonitorRecorder
{
public:
    using Clock = std::chrono::steady_clock;
    static constexpr int rate = 22050;

    // False when parec does not start. An idle null sink sleeps with a latency of about 2 s, so
    // callers record for a while before they measure (or keep it awake with `AwakeSink`). The
    // reader asks the sink for `latency`: 10 ms keeps it low; 2 s, its own, leaves it as it is.
    bool start(std::chrono::milliseconds latency = std::chrono::milliseconds(10))
    {
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] { read(); });
        m_process.start(QStringLiteral("parec"),
                        {QStringLiteral("--device=testsink.monitor"), QStringLiteral("--raw"),
                         QStringLiteral("--format=float32le"), QStringLiteral("--channels=1"),
                         QStringLiteral("--rate=22050"), QStringLiteral("--latency-msec=%1").arg(latency.count())});
        return m_process.waitForStarted(3000);
    }

    ~MonitorRecorder() { stop(); }

    // Ends the recording; what was recorded stays.
    const QVector<float>& stop()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(3000))
                m_process.kill();
            m_process.waitForFinished(3000);
        }
        return m_samples;
    }

    const QVector<float>& samples() const { return m_samples; }

    // Until the monitor delivers its first samples: sound played from then on is recorded.
    bool waitForRecording(std::chrono::milliseconds limit)
    {
        return pumpUntil([this] { return !m_samples.isEmpty(); }, limit);
    }

    // Until sound was recorded and then `quiet` of silence after its last loud sample: what was
    // played has all been heard.
    bool waitForQuietAfterSound(std::chrono::milliseconds quiet, std::chrono::milliseconds limit, float loud = 0.2f)
    {
        const qint64 quietSamples = quiet.count() * rate / 1000;
        return pumpUntil(
            [&] {
            qint64 last = m_samples.size() - 1;
            while (last >= 0 && std::abs(m_samples[last]) <= loud)
                --last;
            return last >= 0 && m_samples.size() - 1 - last >= quietSamples;
            },
            limit);
    }

    // When sample `index` was played: each delivery tells when its last sample was played at
    // the latest; the least delayed delivery sets the line all samples lie on (the sink plays on
    // the system's clock). That holds while the sink renders in short blocks: a sink that renders
    // far ahead hands its monitor the first piece of each block before it plays it.
    Clock::time_point timeOf(qint64 index) const
    {
        return m_origin + std::chrono::nanoseconds(index * 1'000'000'000 / rate);
    }
    qint64 indexAt(Clock::time_point time) const
    {
        return std::max<qint64>(0, std::chrono::nanoseconds(time - m_origin).count() * rate / 1'000'000'000);
    }

    // From now on the line stays where the deliveries so far set it: for a recording that goes
    // on after the sink stops rendering in short blocks (a gapless recording keeps one line).
    void keepTimingLine() { m_lineKept = m_hasOrigin; }
    // Beside a kept line, a line of the deliveries from now on alone: set while the sink renders in
    // short blocks again, its distance from the kept one (later is positive) is the kept line's
    // error; none before a delivery.
    void startCheckLine() { m_checkOrigin.reset(); }
    std::optional<Clock::duration> checkLineOffset() const
    {
        if (!m_checkOrigin)
            return std::nullopt;
        return *m_checkOrigin - m_origin;
    }

    // The first sample from `from` on whose magnitude passes `threshold`.
    std::optional<qint64> firstSound(qint64 from, float threshold = 0.01f) const
    {
        for (qint64 i = std::max<qint64>(0, from); i < m_samples.size(); ++i) {
            if (std::abs(m_samples[i]) > threshold)
                return i;
        }
        return std::nullopt;
    }

private:
    // Samples arrive through the event loop: pump it while waiting.
    static bool pumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit)
    {
        const auto deadline = Clock::now() + limit;
        while (!condition()) {
            if (Clock::now() > deadline)
                return false;
            fdn::testing::runUntilIdle();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    void read()
    {
        const auto now = Clock::now();
        m_pending += m_process.readAllStandardOutput();
        const qsizetype whole = m_pending.size() / qsizetype(sizeof(float));
        if (whole == 0)
            return;
        const qsizetype before = m_samples.size();
        m_samples.resize(before + whole);
        std::memcpy(m_samples.data() + before, m_pending.constData(), size_t(whole) * sizeof(float));
        m_pending.remove(0, whole * qsizetype(sizeof(float)));
        const auto origin = now - std::chrono::nanoseconds(qint64(m_samples.size()) * 1'000'000'000 / rate);
        if (m_lineKept) {
            if (!m_checkOrigin || origin < *m_checkOrigin)
                m_checkOrigin = origin;
            return;
        }
        if (!m_hasOrigin || origin < m_origin) {
            m_origin = origin;
            m_hasOrigin = true;
        }
    }

    QProcess m_process;
    QByteArray m_pending;
    QVector<float> m_samples;
    Clock::time_point m_origin{};
    bool m_hasOrigin = false;
    bool m_lineKept = false;
    std::optional<Clock::time_point> m_checkOrigin;
};

// An idle null sink renders up to two seconds ahead and cannot take that back, so a stream
// joining it is heard that much later. A monitor reader asking for 10 ms keeps the sink's
// latency low: one for the whole run (a gtest environment), with two seconds to settle.
class AwakeSink final : public ::testing::Environment
{
public:
    void SetUp() override
    {
        if (!qEnvironmentVariableIsSet("VORELA_DESKTOP_RUN"))
            return;
        m_reader = std::make_unique<QProcess>();
        m_reader->setStandardOutputFile(QProcess::nullDevice());
        m_reader->start(QStringLiteral("parec"),
                        {QStringLiteral("--device=testsink.monitor"), QStringLiteral("--latency-msec=10"),
                         QStringLiteral("--raw")});
        if (m_reader->waitForStarted(3000))
            std::this_thread::sleep_for(std::chrono::seconds(2));
    }
    void TearDown() override
    {
        if (!m_reader)
            return;
        m_reader->terminate();
        m_reader->waitForFinished(3000);
        m_reader.reset();
    }

private:
    std::unique_ptr<QProcess> m_reader;
};

struct Silence
{
    double longestMs = 0;
    double toneSeconds = 0;
};

// The first and the last sample above 0.2; -1 for both when none is.
inline std::pair<qsizetype, qsizetype> loudSpan(const QVector<float>& samples)
{
    qsizetype first = -1, last = -1;
    for (qsizetype i = 0; i < samples.size(); ++i) {
        if (std::fabs(samples[i]) > 0.2f) {
            if (first < 0)
                first = i;
            last = i;
        }
    }
    return {first, last};
}

// The longest run of quiet samples between the first and the last loud one, and the tone's
// length. A 440 Hz tone at 0.5 stays below 0.02 for about one sample around each zero crossing.
inline Silence longestSilence(const QVector<float>& samples, int sampleRate = MonitorRecorder::rate)
{
    const auto [first, last] = loudSpan(samples);
    Silence result;
    if (first < 0)
        return result;
    qsizetype run = 0, longest = 0;
    for (qsizetype i = first; i <= last; ++i) {
        run = std::fabs(samples[i]) < 0.02f ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    result.longestMs = 1000.0 * double(longest) / sampleRate;
    result.toneSeconds = double(last - first) / sampleRate;
    return result;
}

} // namespace vorela::speech::testing
