#pragma once
// What the headless desktop's null sink played, heard on its monitor: the loudest sample while a
// test's code ran. -1 when parec cannot start.

#include <QProcess>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>

namespace Platform::testing {

// `settle`: an idle null sink renders ahead until a low-latency reader joins; wait that long first.
inline float peakHeardOnTheSink(const std::function<void()>& play,
                                std::chrono::milliseconds settle = std::chrono::seconds(2))
{
    QProcess recorder;
    recorder.start(QStringLiteral("parec"),
                   {QStringLiteral("--device=testsink.monitor"), QStringLiteral("--raw"),
                    QStringLiteral("--format=float32le"), QStringLiteral("--channels=1"),
                    QStringLiteral("--rate=22050"), QStringLiteral("--latency-msec=10")});
    if (!recorder.waitForStarted(3000))
        return -1;
    std::this_thread::sleep_for(settle);
    play();
    recorder.terminate();
    recorder.waitForFinished(3000);
    const QByteArray recorded = recorder.readAllStandardOutput();
    float peak = 0;
    const auto* samples = reinterpret_cast<const float*>(recorded.constData());
    for (qsizetype i = 0; i < recorded.size() / qsizetype(sizeof(float)); ++i)
        peak = std::max(peak, std::abs(samples[i]));
    return peak;
}

} // namespace Platform::testing
