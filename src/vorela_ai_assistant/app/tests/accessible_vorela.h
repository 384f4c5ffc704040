// The real executable reached as a user does: its tray item's menu, and its windows read over the
// accessibility bus as a screen reader sees them and clicked with the pointer where the bus says
// each control is.
#pragma once

#include "e2e_support.h"

#include "Foundation/testing/desktop.h"

#include "Platform/Accessibility/tests/accessibility_walk.h"
#include "StatusBar/tests/sni_host_probe.h"

#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace vorela::e2e {

using namespace std::chrono_literals;
namespace a11y = Platform::Accessibility::testing;

inline const QString checkBox = QStringLiteral("check box");
inline const QString button = QStringLiteral("push button");

// The executable on the desktop with Qt's accessibility on, its tray item found by the watcher.
class RunningVorela
{
public:
    // `extra`: variables added to the signed-in user's environment (a stand-in's address);
    // `launcher` as `startThrough` takes it.
    RunningVorela(const SignedInUser& user, statusbar::testing::SniHostProbe& host,
                  const QString& executable = QStringLiteral(VORELA_EXECUTABLE), const QProcessEnvironment& extra = {},
                  const QStringList& launcher = {})
        : m_host(&host)
    {
        start(user, executable, extra, launcher);
    }
    // Without a tray watcher on the bus: the tray item docks in an XEmbed tray, or nowhere.
    explicit RunningVorela(const SignedInUser& user) { start(user, QStringLiteral(VORELA_EXECUTABLE), {}, {}); }
    ~RunningVorela() { quit(); }

    bool started() const { return m_started; }
    qint64 processId() const { return m_process.processId(); }
    QString dataHome() const { return m_process.processEnvironment().value(QStringLiteral("XDG_DATA_HOME")); }
    QByteArray logs() const { return logFiles(dataHome()); }
    // What the program wrote on standard error so far (it goes on to ours as it is read).
    QByteArray errorOutput()
    {
        forwardErrors();
        return m_errors;
    }
    std::string error() const { return m_accessibility.error().toStdString(); }

    // The tray menu's entry; all but the permission entries wait for the accessibility grant.
    bool clickMenu(const QString& label) { return m_host && m_host->clickWhenEnabled(label); }

    // Every one of `expected` is in the window's tree (within 15 s).
    ::testing::AssertionResult shows(const std::vector<a11y::RoleAndName>& expected)
    {
        a11y::AccessibleNodes nodes;
        const QStringList absent = m_accessibility.missing(expected, &nodes, 15s);
        if (absent.isEmpty())
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "missing " << absent.join(QStringLiteral(", ")).toStdString() << "\n"
                                             << a11y::describe(nodes) << howItEnded();
    }
    // The window's tree once every one of `expected` is in it (the last walk otherwise).
    a11y::AccessibleNodes waitFor(const std::vector<a11y::RoleAndName>& expected)
    {
        a11y::AccessibleNodes nodes;
        m_accessibility.missing(expected, &nodes, 15s);
        return nodes;
    }
    std::optional<a11y::AccessibleNode> node(const QString& roleName, const QString& name)
    {
        return a11y::find(waitFor({{roleName, name}}), roleName, name);
    }
    // Clicks the control with the pointer once it is there.
    bool click(const QString& roleName, const QString& name)
    {
        const std::optional<a11y::AccessibleNode> found = node(roleName, name);
        return found && m_accessibility.click(*found);
    }
    // Runs the node's press (or toggle) action, as a screen reader does.
    bool press(const a11y::AccessibleNode& found) { return m_accessibility.press(found); }
    std::optional<QStringList> actions(const a11y::AccessibleNode& found) { return m_accessibility.actions(found); }
    // The application's whole tree as it stands.
    a11y::AccessibleNodes walk()
    {
        return m_accessibility.walk([](const a11y::AccessibleNodes&) { return true; });
    }
    std::optional<QRect> frame(const a11y::AccessibleNode& found) { return m_accessibility.frame(found); }
    // The top-level frames of the application, none of them asked anything.
    std::optional<QList<a11y::AccessibleRef>> frames() { return m_accessibility.frames(); }
    // The node's text as its Text interface reads it.
    std::optional<QString> text(const a11y::AccessibleNode& found) { return m_accessibility.text(found); }
    // Writes through the node's EditableText interface, as a screen reader's user does.
    bool insertText(const a11y::AccessibleNode& found, int offset, const QString& text)
    {
        return m_accessibility.insertText(found, offset, text);
    }
    // Clicks the last control of that role and name in the window's tree, once it is there: of
    // two alike, the one an alert shows over the page.
    bool clickLast(const QString& roleName, const QString& name)
    {
        const a11y::AccessibleNodes nodes = waitFor({{roleName, name}});
        for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
            if (it->roleName == roleName && it->name == name)
                return m_accessibility.click(*it);
        }
        return false;
    }
    // Turns the pointer's wheel down `notches` times over the control, once it is there.
    bool scrollOver(const QString& roleName, const QString& name, int notches)
    {
        const std::optional<a11y::AccessibleNode> found = node(roleName, name);
        const std::optional<QRect> frame = found ? m_accessibility.frame(*found) : std::nullopt;
        if (!frame)
            return false;
        QProcess::execute(
            QStringLiteral("xdotool"),
            {QStringLiteral("mousemove"), QString::number(frame->center().x()), QString::number(frame->center().y())});
        for (int notch = 0; notch < notches; ++notch)
            QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("click"), QStringLiteral("5")});
        return true;
    }
    // The sidebar's row of that page, then the page's own heading.
    bool openPage(const QString& row, const QString& heading)
    {
        return click(button, row)
            && fdn::testing::waitUntil(
                   [&] {
            return m_accessibility.missing({{QStringLiteral("heading"), heading}}, nullptr, 1s).isEmpty();
                   },
                   15s);
    }
    // The check box's state once it is `checked`; false when it never gets there.
    bool becomes(const QString& name, bool checked)
    {
        return fdn::testing::waitUntil(
            [&] {
            const std::optional<a11y::AccessibleNode> found = node(checkBox, name);
            return found && found->isChecked() == checked;
            },
            15s);
    }

    // The screen inside the node's frame, as the display shows it now.
    QImage picture(const a11y::AccessibleNode& node)
    {
        const std::optional<QRect> frame = m_accessibility.frame(node);
        if (!frame)
            return {};
        QProcess grab;
        grab.start(QStringLiteral("import"),
                   {QStringLiteral("-window"), QStringLiteral("root"), QStringLiteral("png:-")});
        grab.waitForFinished(10000);
        return QImage::fromData(grab.readAllStandardOutput(), "PNG").copy(*frame);
    }

    // Quits from the tray menu; whether it ended cleanly.
    bool quit()
    {
        if (m_process.state() != QProcess::NotRunning) {
            // Taken first: a program that ended meanwhile has id 0, and kill(0) hits our whole group.
            const qint64 pid = m_process.processId();
            if (!clickMenu(QStringLiteral("Quit Vorela")) && pid > 0 && m_process.state() != QProcess::NotRunning)
                ::kill(static_cast<pid_t>(pid), SIGTERM);
            fdn::testing::waitUntil([&] { return m_process.state() == QProcess::NotRunning; }, 30s);
        }
        forwardErrors();
        if (endedCleanly())
            return true;
        const std::string reason = m_process.state() != QProcess::NotRunning
            ? std::string("the program is still running 30 s after Quit Vorela")
            : howItEnded();
        std::fprintf(stderr, "Vorela did not end cleanly: %s\n", reason.c_str());
        return false;
    }
    // Empty while the program runs; otherwise how it ended (a crash's signal, an exit's code).
    std::string howItEnded() const
    {
        if (m_process.state() != QProcess::NotRunning)
            return {};
        // Qt gives a crashed program's signal as its exit code.
        if (m_process.exitStatus() == QProcess::CrashExit)
            return "the program crashed: signal " + std::to_string(m_process.exitCode()) + " ("
                + ::strsignal(m_process.exitCode()) + ")";
        return "the program exited with code " + std::to_string(m_process.exitCode());
    }
    // Waits for the program to end by itself; whether it ended cleanly.
    bool ended(std::chrono::milliseconds timeout)
    {
        return fdn::testing::waitUntil([&] { return m_process.state() == QProcess::NotRunning; }, timeout)
            && endedCleanly();
    }

private:
    bool endedCleanly() const
    {
        return m_process.state() == QProcess::NotRunning && m_process.exitStatus() == QProcess::NormalExit
            && m_process.exitCode() == 0;
    }

    void start(const SignedInUser& user, const QString& executable, const QProcessEnvironment& extra,
               QStringList launcher)
    {
        QProcessEnvironment environment = applicationEnvironment(user);
        environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        environment.insert(extra);
        m_process.setProcessEnvironment(environment);
        // A file, not a pipe: a build the program starts in its place (an update's relaunch)
        // inherits it and writes on after this process has gone, where a closed pipe ends it.
        m_errorFile.setFileName(m_errorFolder.filePath(QStringLiteral("stderr")));
        m_errorFile.open(QIODevice::ReadWrite);
        m_process.setStandardErrorFile(m_errorFile.fileName(), QIODevice::Append);
        startThrough(m_process, executable, std::move(launcher));
        m_started = m_process.waitForStarted(5000) && (!m_host || m_host->waitForItem(30s))
            && m_accessibility.attach(m_process.processId(), 20s);
    }

    void forwardErrors()
    {
        m_errorFile.seek(m_errors.size());
        const QByteArray chunk = m_errorFile.readAll();
        std::fwrite(chunk.constData(), 1, size_t(chunk.size()), stderr);
        m_errors += chunk;
    }

    statusbar::testing::SniHostProbe* m_host = nullptr;
    QProcess m_process;
    QTemporaryDir m_errorFolder;
    QFile m_errorFile;
    QByteArray m_errors;
    a11y::AccessibilityHost m_accessibility;
    bool m_started = false;
};

// Home's Retry pressed on the one dictation Home shows, as a screen reader's user presses it.
inline void pressRetryOnHome(RunningVorela& again)
{
    const std::optional<a11y::AccessibleNode> actions = again.node(button, QStringLiteral("More actions"));
    ASSERT_TRUE(actions && again.press(*actions)) << again.error();
    const std::optional<a11y::AccessibleNode> retry = again.node(QStringLiteral("menu item"),
                                                                 QStringLiteral("Retry transcript"));
    ASSERT_TRUE(retry && again.press(*retry)) << again.error();
}

// The signed-in user's environment pointed at a voice-typing stand-in, for RunningVorela's `extra`.
inline QProcessEnvironment voiceTypingAt(const QUrl& url)
{
    QProcessEnvironment extra;
    extra.insert(QStringLiteral("VORELA_TEST_VOICE_TYPING_WS_URL"), url.toString());
    return extra;
}

// Home opened from the tray once the program listens for its shortcuts, as a user opens it.
inline bool homeOpensFromTheTray(RunningVorela& vorela)
{
    return vorela.started() && fdn::testing::eventually([&] { return shortcutsListen(vorela.logs()); }, 30s)
        && vorela.clickMenu(QStringLiteral("Open Vorela"));
}

} // namespace vorela::e2e
