// Records the test sink's monitor (scripts/headless-desktop) with parec and knows, for each
// recorded sample, when it was played, on the steady clock.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QStringList>
#include <QVector>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

namespace vorela::speech::testing {

class MonitorRecorder
{
public:
    using Clock = std::chrono::steady_clock;
    static constexpr int rate = 22050;

    // False when parec does not start. An idle null sink sleeps with a latency of about 2 s, so
    // callers record for a while before they measure.
    bool start()
    {
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] { read(); });
        m_process.start(QStringLiteral("parec"),
                        {QStringLiteral("--device=testsink.monitor"), QStringLiteral("--raw"),
                         QStringLiteral("--format=float32le"), QStringLiteral("--channels=1"),
                         QStringLiteral("--rate=22050"), QStringLiteral("--latency-msec=10")});
        return m_process.waitForStarted(3000);
    }

    ~MonitorRecorder()
    {
        m_process.kill();
        m_process.waitForFinished(3000);
    }

    const QVector<float>& samples() const { return m_samples; }

    // When sample `index` was played: each delivery tells when its last sample was played at
    // the latest; the least delayed delivery sets the line all samples lie on (the sink plays on
    // the system's clock).
    Clock::time_point timeOf(qint64 index) const
    {
        return m_origin + std::chrono::nanoseconds(index * 1'000'000'000 / rate);
    }
    qint64 indexAt(Clock::time_point time) const
    {
        return std::max<qint64>(0, std::chrono::nanoseconds(time - m_origin).count() * rate / 1'000'000'000);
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
};

} // namespace vorela::speech::testing
