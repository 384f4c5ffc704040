#pragma once
// What the benchmarks that open the signed-in shell's main window share: the desktop's display
// when there is one (scripts/bench runs them on the headless desktop), offscreen otherwise, and
// a window that neither restores nor saves its frame.
#include "MainShell/main_shell.h"

#include <QCoreApplication>
#include <QPointer>
#include <QQmlEngine>
#include <QtGlobal>

namespace bench {

[[maybe_unused]] inline const bool onTheDisplay = [] {
    if (!qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    return true;
}();

class NoFrames final : public vorela::MainWindowFrameStore
{
public:
    std::optional<QRectF> load() override { return std::nullopt; }
    void save(const QRect&) override {}
};

// The process's one engine, as the program's windows are built in its one; it goes with the
// application object.
inline QQmlEngine* windowEngine()
{
    static QPointer<QQmlEngine> engine;
    if (!engine)
        engine = new QQmlEngine(QCoreApplication::instance());
    return engine;
}

inline vorela::ShellMainWindowController::Dependencies windowWithoutStoredFrame()
{
    vorela::ShellMainWindowController::Dependencies window;
    window.frames = std::make_unique<NoFrames>();
    window.engine = windowEngine();
    return window;
}

} // namespace bench
