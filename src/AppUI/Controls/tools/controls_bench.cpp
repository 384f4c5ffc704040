// Timed figures of the shared controls on the headless desktop (Xvfb, OpenGL on llvmpipe, the
// basic render loop): a wobbling blob whose meter is written at 60 Hz, timed per frame from
// beforeSynchronizing to frameSwapped (Xvfb has no vsync to wait for), and the first frame of a
// banner card, shadow included, in an engine already running. Prints the figures recorded in
// docs/PERFORMANCE.md; exits 1 when one misses its goal. Run inside scripts/headless-desktop.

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
#include <memory>
#include <vector>

namespace {

QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& qml)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(qml) != qml.size())
        return {};
    return path;
}

double percentile(std::vector<double> values, double share)
{
    if (values.empty())
        return NAN;
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(std::ceil(share * double(values.size()))) - 1;
    return values[std::min(index, values.size() - 1)];
}

// Shows a view of `file` and returns the milliseconds to its first swapped frame.
double firstFrame(QQmlEngine& engine, const QString& file, std::unique_ptr<QQuickView>& view)
{
    QElapsedTimer timer;
    timer.start();
    view = std::make_unique<QQuickView>(&engine, nullptr);
    view->setSource(QUrl::fromLocalFile(file));
    if (view->status() != QQuickView::Ready)
        return NAN;
    QEventLoop loop;
    double ms = NAN;
    QObject::connect(view.get(), &QQuickWindow::frameSwapped, &loop, [&] {
        if (std::isnan(ms))
            ms = double(timer.nsecsElapsed()) / 1e6;
        loop.quit();
    });
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    view->show();
    loop.exec();
    return ms;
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
    // The running application has drawn the design kit's text before any banner comes.
    const QString warm = writeFile(dir, QStringLiteral("Warm.qml"), R"(
        import QtQuick
        import Vorela.DesignKit
        Rectangle { width: 100; height: 100; color: VRLColor.backgroundPrimary
            VRLText { text: "Home"; textStyle: VRLTextStyle.size2Regular } }
    )");
    const QString banner = writeFile(dir, QStringLiteral("Banner.qml"), R"(
        import QtQuick
        import Vorela.AppUI.Controls
        Item {
            width: 380; height: 220
            BannerCardView {
                x: 20; y: 20
                content: ({ badge: { text: "New", icon: { system: "sparkles" }, style: "neutral" },
                            title: "A new voice is ready", body: "Open settings to try it.",
                            primaryAction: { id: "try", label: "Try it" }, secondaryAction: { id: "later", label: "Later" },
                            isDismissible: true, autoDismissAfter: 8, bodyLink: { id: "settings", text: "settings" } })
            }
        }
    )");
    const QString blob = writeFile(dir, QStringLiteral("Blob.qml"), R"(
        import QtQuick
        import Vorela.AppUI.Controls
        Item {
            width: 400; height: 300
            property alias meter: meter
            AudioMeter { id: meter }
            BlobView {
                anchors.fill: parent
                isActive: true; seed: 1
                meter: meter; powerToScaleRatio: 0.25
                background: Rectangle { anchors.fill: parent; color: "#3F53EF" }
                foreground: Text { anchors.centerIn: parent; text: "A"; font.pixelSize: 80; color: "white" }
            }
        }
    )");
    if (warm.isEmpty() || banner.isEmpty() || blob.isEmpty())
        return 2;

    QQmlEngine engine;
    std::unique_ptr<QQuickView> warmView;
    const double warmMs = firstFrame(engine, warm, warmView);

    // Banner: the first one, then four more, each in a new window of the running engine.
    std::vector<double> bannerMs;
    for (int run = 0; run < 5; ++run) {
        std::unique_ptr<QQuickView> view;
        bannerMs.push_back(firstFrame(engine, banner, view));
    }

    // Blob: three seconds of frames while the meter takes a new level every 16 ms.
    std::unique_ptr<QQuickView> blobView;
    firstFrame(engine, blob, blobView);
    QObject* meter = blobView->rootObject()->property("meter").value<QObject*>();
    std::vector<double> frameMs;
    QElapsedTimer frame;
    QObject::connect(
        blobView.get(), &QQuickWindow::beforeSynchronizing, blobView.get(), [&] { frame.start(); },
        Qt::DirectConnection);
    QObject::connect(
        blobView.get(), &QQuickWindow::frameSwapped, blobView.get(),
        [&] {
        if (frame.isValid())
            frameMs.push_back(double(frame.nsecsElapsed()) / 1e6);
        },
        Qt::DirectConnection);
    QTimer writes;
    writes.setTimerType(Qt::PreciseTimer);
    int tick = 0;
    QObject::connect(&writes, &QTimer::timeout, [&] {
        const double level = 0.5 + 0.5 * std::sin(tick++ * 0.3);
        meter->setProperty("averagePower", level);
        meter->setProperty("peakPower", level);
    });
    writes.start(16);
    QEventLoop loop;
    QTimer::singleShot(3000, &loop, &QEventLoop::quit);
    loop.exec();
    writes.stop();

    const double blobMedian = percentile(frameMs, 0.5);
    const double blobP95 = percentile(frameMs, 0.95);
    const double bannerFirst = bannerMs.front();
    const double bannerMedian = percentile(bannerMs, 0.5);
    std::printf("first window (engine, GL): %.1f ms\n", warmMs);
    std::printf("banner card first frame: first %.1f ms, median of 5 %.1f ms (goal < 200 ms)\n", bannerFirst,
                bannerMedian);
    std::printf("wobbling blob, meter at 60 Hz: %zu frames in 3 s, median %.2f ms, p95 %.2f ms (goals < 4, < 8 ms)\n",
                frameMs.size(), blobMedian, blobP95);
    const bool met = bannerFirst < 200 && blobMedian < 4 && blobP95 < 8 && frameMs.size() >= 60;
    std::printf("%s\n", met ? "all goals met" : "a goal is missed");
    return met ? 0 : 1;
}
