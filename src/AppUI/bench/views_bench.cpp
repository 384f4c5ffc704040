// Timed tool: the first frame of a voice picker with 300 voices opened in a running engine, and
// the resident memory each view window adds. Run on the headless desktop:
//   scripts/headless-desktop build/ci/src/AppUI/appui_views_bench [runs]
// QSG_RENDER_LOOP=basic|threaded chooses the render loop.
#include "AppUI/voice_picker_view_model.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

double residentMB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

QList<AppUI::AppVoice> voices(int count)
{
    QList<AppUI::AppVoice> list;
    for (int i = 0; i < count; ++i) {
        AppUI::AppVoice v;
        v.id = QStringLiteral("voice-%1").arg(i);
        v.name = QStringLiteral("Voice %1").arg(i);
        v.subtitle = QStringLiteral("Subtitle %1").arg(i % 17);
        const int language = i % 30;
        v.languageCode = QStringLiteral("l%1").arg(language);
        v.languageDisplayName = QStringLiteral("Language %1").arg(language);
        v.isSystemVoice = i % 5 == 0;
        v.isVerified = i % 7 == 0;
        v.isPremium = i % 11 == 0;
        list.append(v);
    }
    return list;
}

// Shows `qml` in a new window of `engine` and waits for its first swapped frame; the time from
// creation to that frame in ms.
struct Shown
{
    std::unique_ptr<QQuickWindow> window;
    double firstFrameMs = 0;
};

Shown show(QQmlEngine& engine, const QByteArray& qml, QObject* viewModel = nullptr)
{
    QElapsedTimer timer;
    timer.start();
    QQmlComponent component(&engine);
    component.setData(qml, QUrl());
    QObject* object = component.create();
    if (!object) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        std::exit(2);
    }
    if (qEnvironmentVariableIsSet("VORELA_BENCH_PHASES"))
        std::printf("  created in %.1f ms\n", timer.nsecsElapsed() / 1e6);
    Shown shown;
    shown.window.reset(qobject_cast<QQuickWindow*>(object));
    if (viewModel)
        object->setProperty("viewModel", QVariant::fromValue(viewModel));
    // Set on the render thread; read here only after the connection is gone.
    std::atomic<bool> swapped = false;
    std::atomic<qint64> swappedAt = 0;
    const QMetaObject::Connection connection = QObject::connect(
        shown.window.get(), &QQuickWindow::frameSwapped, shown.window.get(),
        [&] {
        if (!swapped.exchange(true))
            swappedAt = timer.nsecsElapsed();
        },
        Qt::DirectConnection);
    shown.window->show();
    while (!swapped)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    QObject::disconnect(connection);
    shown.firstFrameMs = swappedAt / 1e6;
    // A few more frames so the memory the window holds has settled.
    for (int i = 0; i < 5; ++i) {
        shown.window->update();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return shown;
}

const QByteArray pickerWindow = R"(
    import QtQuick
    import QtQuick.Window
    import Vorela.AppUI
    import Vorela.DesignKit
    Window {
        width: 360; height: 560
        color: VRLColor.backgroundPrimary
        property alias viewModel: picker.viewModel
        VoicePickerView { id: picker; x: 20; y: 10 }
    }
)";

const QByteArray sidebarWindow = R"(
    import QtQuick
    import QtQuick.Window
    import Vorela.AppUI
    import Vorela.DesignKit
    Window {
        width: 200; height: 480
        color: VRLColor.backgroundPrimary
        MainSidebarView { anchors.fill: parent; selectedItem: "home" }
    }
)";

const QByteArray plainWindow = R"(
    import QtQuick
    import QtQuick.Window
    import Vorela.DesignKit
    Window { width: 200; height: 120; color: VRLColor.backgroundPrimary; VRLText { text: "Settings" } }
)";

const QByteArray glyphWindow = R"(
    import QtQuick
    import QtQuick.Window
    import Vorela.AppUI
    import Vorela.DesignKit
    Window { width: 200; height: 120; color: VRLColor.backgroundPrimary; VRLSymbol { name: "sparkles"; font.pixelSize: 12 } }
)";

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    QQmlEngine engine;

    const double start = residentMB();
    Shown first = show(engine, plainWindow);
    const double afterFirst = residentMB();
    std::printf("render loop: %s\n",
                qEnvironmentVariableIsSet("QSG_RENDER_LOOP") ? qgetenv("QSG_RENDER_LOOP").constData() : "default");
    std::printf("first window: +%.1f MB (%.1f -> %.1f MB), first frame %.1f ms\n", afterFirst - start, start,
                afterFirst, first.firstFrameMs);

    AppUI::VoicePickerViewModel model({QStringLiteral("l3"), QStringLiteral("l7")}, nullptr);
    model.setVoices(voices(300));
    QList<AppUI::AppVoice> featured = voices(6);
    for (AppUI::AppVoice& v : featured)
        v.id = QStringLiteral("featured-") + v.id;
    model.setFeaturedVoices(featured);
    model.setSelectedVoiceID(QStringLiteral("voice-12"));
    model.setOnPreview([](const AppUI::AppVoice&) {});

    // VORELA_BENCH_PICKER_FIRST=1: the picker is the first view of the process (a cold start).
    if (!qEnvironmentVariableIsSet("VORELA_BENCH_PICKER_FIRST")) {
        // Extra windows kept open side by side, before anything else has run; then closed.
        std::vector<Shown> open;
        const QByteArray* kinds[] = {&plainWindow,  &glyphWindow,   &sidebarWindow,
                                     &pickerWindow, &sidebarWindow, &plainWindow};
        const char* names[] = {"text", "symbol glyph", "sidebar", "voice picker (closed)", "sidebar", "text"};
        for (std::size_t i = 0; i < std::size(kinds); ++i) {
            const double before = residentMB();
            open.push_back(show(engine, *kinds[i], kinds[i] == &pickerWindow ? &model : nullptr));
            std::printf("extra window %zu (%s): +%.1f MB\n", i + 1, names[i], residentMB() - before);
        }
    }

    if (qEnvironmentVariableIsSet("VORELA_BENCH_WARM_CONTROLS")) {
        // Another window of the application has already loaded Qt Quick Controls.
        Shown controls = show(engine, R"(
            import QtQuick
            import QtQuick.Controls
            import Qt5Compat.GraphicalEffects
            import QtQuick.Window
            Window { width: 100; height: 60; Popup { } OpacityMask { width: 4; height: 4; source: Rectangle { width: 4; height: 4 } maskSource: Rectangle { width: 4; height: 4 } } Text { text: "\u21D5\u2315\u2297\u25B6\u2713\u2714\u25A3\u25B8" } }
        )");
    }
    std::vector<double> frames;
    for (int i = 0; i < runs; ++i) {
        model.setOpen(true);
        Shown picker = show(engine, pickerWindow, &model);
        frames.push_back(picker.firstFrameMs);
        model.setOpen(false);
    }
    // The first run also loads the picker's types and Qt Quick Controls (its popover).
    std::printf("voice picker, 300 voices, open: first frame of the first picker %.1f ms\n", frames.front());
    frames.erase(frames.begin());
    if (!frames.empty()) {
        std::sort(frames.begin(), frames.end());
        std::printf("  later pickers: median %.1f ms, min %.1f, max %.1f (%zu runs)\n", frames[frames.size() / 2],
                    frames.front(), frames.back(), frames.size());
    }

    return 0;
}
