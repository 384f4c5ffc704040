// A KDE text editor for the desktop tests: a Qt 5 application, whose PRIMARY lags behind its
// keyboard selections while it is told that an accessibility listener is registered.
#pragma once

#include "Platform/Accessibility/tests/atspi_test_client.h"
#include "Platform/Accessibility/tests/visible_window.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>
#include <qcoro/qcorotask.h>

#include <optional>

namespace Platform::Accessibility::testing {

// The two lines the editor opens: the first selected with Ctrl+A, the second with Shift+End.
inline constexpr const char* kdeEditorText = "hello world line one\nsecond line here\n";

// Starts the editor in `editor` on a file of `folder` holding `text`, on the display with Qt's
// accessibility on; its window's id once shown, empty when it showed none within 20 s.
inline QString startKdeEditor(QProcess& editor, const QTemporaryDir& folder,
                              const QByteArray& text = QByteArray(kdeEditorText))
{
    const QString document = folder.filePath(QStringLiteral("notes.txt"));
    QFile file(document);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) < 0)
        return {};
    file.close();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    // The test's own platform is offscreen: the editor needs a window on the display.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    editor.setProcessEnvironment(environment);
    editor.start(QStringLiteral("kwrite"), {document});
    if (!editor.waitForStarted(5000))
        return {};
    return waitForVisibleWindow({QStringLiteral("--pid"), QString::number(editor.processId())}, 20000);
}

// The editor's document view below its `application`: the showing editable text, breadth first.
inline std::optional<AccessibleRef> kdeEditorView(AtspiTestClient& atspi, const AccessibleRef& application)
{
    constexpr uint editable = 1u << 7;
    constexpr uint showing = 1u << 25;
    constexpr uint textRole = 61;
    QList<AccessibleRef> queue{application};
    for (qsizetype i = 0; i < queue.size() && i < 2000; ++i) {
        const std::optional<QList<uint>> states = QCoro::waitFor(atspi.state(queue[i]));
        const uint bits = states && !states->isEmpty() ? states->first() : 0u;
        if (i > 0 && (bits & editable) && (bits & showing) && QCoro::waitFor(atspi.role(queue[i])) == textRole)
            return queue[i];
        if (const std::optional<QList<AccessibleRef>> children = QCoro::waitFor(atspi.children(queue[i])))
            queue.append(*children);
    }
    return std::nullopt;
}

// PRIMARY's text, as another application's middle click pastes it.
inline QByteArray primaryText()
{
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"),
                {QStringLiteral("-selection"), QStringLiteral("primary"), QStringLiteral("-o")});
    xclip.closeWriteChannel();
    return xclip.waitForFinished(5000) ? xclip.readAllStandardOutput() : QByteArray();
}

// The editor started on its own file, ended with its owner.
struct RunningKdeEditor
{
    RunningKdeEditor() { window = startKdeEditor(process, folder); }
    ~RunningKdeEditor()
    {
        process.kill();
        process.waitForFinished(2000);
    }
    RunningKdeEditor(const RunningKdeEditor&) = delete;
    RunningKdeEditor& operator=(const RunningKdeEditor&) = delete;

    QTemporaryDir folder;
    QProcess process;
    // Empty when it showed none.
    QString window;
};

// One key through xdotool, as the user types it.
inline bool tapKdeEditorKey(const QString& key)
{
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("key"), key});
    return xdotool.waitForFinished(5000) && xdotool.exitStatus() == QProcess::NormalExit && xdotool.exitCode() == 0;
}

// In the focused editor: Ctrl+A until PRIMARY holds the whole text (the editor claims it for
// Ctrl+A in any case), then the second line selected with Shift+End. False when PRIMARY never
// became the editor's.
inline bool selectTheSecondLineByKeyboard()
{
    const QDeadlineTimer claimed(20000);
    while (!primaryText().startsWith("hello world") && !claimed.hasExpired()) {
        tapKdeEditorKey(QStringLiteral("ctrl+a"));
        QThread::msleep(200);
    }
    if (!primaryText().startsWith("hello world"))
        return false;
    for (const QString& key :
         {QStringLiteral("ctrl+End"), QStringLiteral("Up"), QStringLiteral("Home"), QStringLiteral("shift+End")}) {
        if (!tapKdeEditorKey(key))
            return false;
        QThread::msleep(80);
    }
    return true;
}

} // namespace Platform::Accessibility::testing
