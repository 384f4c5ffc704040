// Timed figures of the microphone test's meter on the headless desktop (Xvfb, OpenGL on llvmpipe,
// the basic render loop): frames from beforeSynchronizing to frameSwapped while the level holder
// takes a speech-like level every 16 ms, then the frames drawn in a second of silence after the
// bars settle and in a second of levels while the meter is hidden (both goals: none). Prints the
// figures recorded in docs/PERFORMANCE.md; exits 1 when one misses its goal. Run inside
// scripts/headless-desktop.
#include "AppUI/Controls/audio_meter.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

double percentile(std::vector<double> values, double share)
{
    if (values.empty())
        return NAN;
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(std::ceil(share * double(values.size()))) - 1;
    return values[std::min(index, values.size() - 1)];
}

void spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    qunsetenv("QT_QUICK_BACKEND");
    qputenv("QSG_RENDER_LOOP", "basic");
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    qputenv("LIBGL_ALWAYS_SOFTWARE", "1");
    QGuiApplication app(argc, argv);
    QGuiApplication::setFont(QFont(QStringLiteral("DejaVu Sans")));

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Meter.qml"));
    QFile qml(file);
    const QByteArray source = R"(
        import QtQuick
        import Vorela.AppUI.Controls
        import Vorela.DesignKit
        import Vorela.OnboardingFlow
        Rectangle {
            property alias meterView: meterView
            property AudioMeter meter
            width: 472; height: 94; radius: 16; color: VRLColor.surface_w_60
            OnboardingVolumeMeterView { id: meterView; anchors.fill: parent; meter: parent.meter }
        }
    )";
    if (!qml.open(QIODevice::WriteOnly) || qml.write(source) != source.size())
        return 2;
    qml.close();

    AppUI::AudioMeter meter;
    QQmlEngine engine;
    QQuickView view(&engine, nullptr);
    view.setInitialProperties({{QStringLiteral("meter"), QVariant::fromValue(&meter)}});
    view.setSource(QUrl::fromLocalFile(file));
    if (view.status() != QQuickView::Ready)
        return 2;
    QQuickItem* root = view.rootObject();
    view.show();
    spin(500);
    auto* meterView = root->property("meterView").value<QQuickItem*>();

    std::vector<double> frameMs;
    int swapped = 0;
    QElapsedTimer frame;
    QObject::connect(
        &view, &QQuickWindow::beforeSynchronizing, &view, [&] { frame.start(); }, Qt::DirectConnection);
    QObject::connect(
        &view, &QQuickWindow::frameSwapped, &view,
        [&] {
        ++swapped;
        if (frame.isValid())
            frameMs.push_back(double(frame.nsecsElapsed()) / 1e6);
        },
        Qt::DirectConnection);

    // Speech: a level every 16 ms rising and falling through the whole scale, for three seconds.
    QTimer writes;
    writes.setTimerType(Qt::PreciseTimer);
    int tick = 0;
    QObject::connect(&writes, &QTimer::timeout,
                     [&] { meter.setAveragePower(0.05 + 0.05 * std::sin(double(tick++) * 0.35)); });
    writes.start(16);
    spin(3000);
    const std::size_t speechFrames = frameMs.size();

    // Silence, written at the same rate: once the bars are down, no frame.
    QObject::disconnect(&writes, nullptr, nullptr, nullptr);
    QObject::connect(&writes, &QTimer::timeout, [&] { meter.setAveragePower(0); });
    spin(1000);
    const int beforeSilence = swapped;
    spin(1000);
    const int silentFrames = swapped - beforeSilence;

    // Hidden (the screen left or covered): levels keep coming, no frame.
    meterView->setVisible(false);
    QObject::disconnect(&writes, nullptr, nullptr, nullptr);
    QObject::connect(&writes, &QTimer::timeout,
                     [&] { meter.setAveragePower(0.05 + 0.05 * std::sin(double(tick++) * 0.35)); });
    spin(200);
    const int beforeHidden = swapped;
    spin(1000);
    const int hiddenFrames = swapped - beforeHidden;
    writes.stop();

    frameMs.resize(speechFrames);
    const double median = percentile(frameMs, 0.5);
    const double p95 = percentile(frameMs, 0.95);
    std::printf(
        "microphone meter, level at 60 Hz: %zu frames in 3 s, median %.2f ms, p95 %.2f ms (goals <= 3, <= 6 ms)\n",
        speechFrames, median, p95);
    std::printf("silent after settling: %d frames in 1 s; hidden with levels coming: %d frames in 1 s (goal 0)\n",
                silentFrames, hiddenFrames);
    const bool met = median <= 3 && p95 <= 6 && speechFrames >= 60 && silentFrames == 0 && hiddenFrames == 0;
    std::printf("%s\n", met ? "all goals met" : "a goal is missed");
    return met ? 0 : 1;
}
