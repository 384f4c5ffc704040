// The desktop around the running executable in the read-aloud tests and benchmark: openbox, a
// GTK3 window with a selection, another program owning the clipboard, the null sink's monitor,
// XTest key presses and the executable itself.
#pragma once

#include "e2e_support.h"

#include "Platform/Accessibility/tests/atspi_test_client.h"
#include "Platform/Accessibility/tests/chromium_launcher.h"
#include "Platform/Accessibility/tests/firefox_launcher.h"
#include "Platform/Clipboard/tests/clipboard_test_payload.h"
#include "Platform/Input/keyboard_input.h"
#include "PlayerEngine/testing/monitor_recorder.h"

#include "Foundation/testing/desktop.h"
#include "Foundation/testing/window_manager.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPoint>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

#include <sqlite3.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <unistd.h>
#include <memory>
#include <optional>

namespace vorela::e2e {

using namespace std::chrono_literals;

inline void stopProcess(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished(2000);
    }
}

// Real time passes while this thread's events (the monitor's deliveries) are handled.
inline void settle(std::chrono::milliseconds time)
{
    fdn::testing::eventually([] { return false; }, time);
}

inline QString xdotool(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    process.waitForFinished(5000);
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

inline QString inputFocus()
{
    return xdotool({QStringLiteral("getwindowfocus")});
}

// Asked again each half second until it holds: on a busy desktop a window still mapping, or a
// window manager behind on its events, lets one activation pass.
inline bool focusWindow(const QString& window)
{
    QElapsedTimer sinceAsked;
    return fdn::testing::eventually(
        [&] {
        if (inputFocus() == window)
            return true;
        if (!sinceAsked.isValid() || sinceAsked.elapsed() >= 500) {
            xdotool({QStringLiteral("windowactivate"), window});
            sinceAsked.start();
        }
        return false;
        },
        10s);
}

// The window that has the input focus, named and with its program's id, for a failure message.
inline std::string focusHolder()
{
    const QString window = inputFocus();
    const QString holder = window + QStringLiteral(" \"") + xdotool({QStringLiteral("getwindowname"), window})
        + QStringLiteral("\" pid ") + xdotool({QStringLiteral("getwindowpid"), window});
    return holder.toStdString();
}

// openbox: the focus, the active window and override of nothing else.
class Desktop
{
public:
    bool start()
    {
        const ::testing::AssertionResult started = m_windowManager.start();
        if (!started)
            qWarning("%s", started.message());
        return static_cast<bool>(started);
    }

private:
    fdn::testing::WindowManager m_windowManager;
};

// The test's desktop as the application needs it: on the headless desktop, `user` signed in, the
// desktop's accessibility turned on and the window manager running.
inline ::testing::AssertionResult startAccessibleDesktop(const SignedInUser& user, Desktop& desktop)
{
    if (!qEnvironmentVariableIsSet("VORELA_DESKTOP_RUN"))
        return ::testing::AssertionFailure() << "needs scripts/headless-desktop";
    if (!user.stored())
        return ::testing::AssertionFailure() << "the signed-in user was not stored";
    if (!Platform::Accessibility::testing::setAccessibilityEnabled(true))
        return ::testing::AssertionFailure() << "the desktop's accessibility did not turn on";
    if (!desktop.start())
        return ::testing::AssertionFailure() << "no window manager";
    return ::testing::AssertionSuccess();
}

// `environment` with the speech service on a loopback port where nothing listens, so that reading
// falls back to the system voice even while another program's stand-in holds the configured port
// (a running scripts/run, a test that starts the stand-ins).
inline QProcessEnvironment withoutSpeechService(QProcessEnvironment environment)
{
    QTcpServer closed;
    if (closed.listen(QHostAddress::LocalHost)) {
        environment.insert(QStringLiteral("VORELA_TEST_AUDIO_API_URL"),
                           QStringLiteral("http://127.0.0.1:%1/").arg(closed.serverPort()));
    } else {
        ADD_FAILURE() << "no loopback port for the speech service: " << closed.errorString().toStdString();
    }
    return environment;
}

// The sink's monitor, recorded from before the test so the idle sink is awake when it counts.
class Monitor
{
public:
    using Clock = speech::testing::MonitorRecorder::Clock;

    // `latency`: what the recorder asks of the sink (see MonitorRecorder::start).
    bool start(std::chrono::milliseconds latency = 10ms)
    {
        if (!m_recorder.start(latency))
            return false;
        settle(2200ms);
        return true;
    }
    // The recording ends: the sink no longer renders for it.
    void stop() { m_recorder.stop(); }
    void keepTimingLine() { m_recorder.keepTimingLine(); }
    void startCheckLine() { m_recorder.startCheckLine(); }
    std::optional<Clock::duration> checkLineOffset() const { return m_recorder.checkLineOffset(); }

    // When the first sound after `from` was played, once it has been recorded.
    std::optional<Clock::time_point> waitForSound(Clock::time_point from, std::chrono::milliseconds timeout)
    {
        std::optional<qint64> index;
        fdn::testing::eventually(
            [&] {
            index = m_recorder.firstSound(m_recorder.indexAt(from));
            return index.has_value();
            },
            timeout);
        if (!index)
            return std::nullopt;
        return m_recorder.timeOf(*index);
    }

    // How much of `span` from `from` on is sound, in 10 ms blocks; waits for `span` to be recorded.
    std::chrono::milliseconds soundAfter(Clock::time_point from, std::chrono::milliseconds span)
    {
        const qint64 first = m_recorder.indexAt(from);
        const qint64 last = first + span.count() * speech::testing::MonitorRecorder::rate / 1000;
        fdn::testing::eventually([&] { return m_recorder.samples().size() >= last; }, span + 5s);
        return loudBlocks(first, std::min<qint64>(last, m_recorder.samples().size())) * 10ms;
    }

    // The end of the last sound within `span` from `from` on, once `span` is recorded; none when
    // nothing was heard in it.
    std::optional<Clock::time_point> lastSoundIn(Clock::time_point from, std::chrono::milliseconds span)
    {
        const qint64 first = m_recorder.indexAt(from);
        const qint64 last = first + span.count() * speech::testing::MonitorRecorder::rate / 1000;
        fdn::testing::eventually([&] { return m_recorder.samples().size() >= last; }, span + 5s);
        const QVector<float>& samples = m_recorder.samples();
        for (qint64 i = std::min<qint64>(last, samples.size()) - 1; i >= first; --i) {
            if (std::abs(samples[i]) > 0.01f)
                return m_recorder.timeOf(i + 1);
        }
        return std::nullopt;
    }

    // Whether nothing is heard for `span` from now on.
    bool silentFor(std::chrono::milliseconds span) { return soundAfter(Clock::now(), span) == 0ms; }

private:
    int loudBlocks(qint64 first, qint64 last) const
    {
        constexpr qint64 block = speech::testing::MonitorRecorder::rate / 100;
        int loud = 0;
        for (qint64 start = first; start + block <= last; start += block) {
            for (qint64 i = start; i < start + block; ++i) {
                if (std::abs(m_recorder.samples()[i]) > 0.01f) {
                    ++loud;
                    break;
                }
            }
        }
        return loud;
    }

    speech::testing::MonitorRecorder m_recorder;
};

// Another program takes the X primary selection: a reading then goes through the copy route.
inline bool takePrimaryElsewhere()
{
    return QProcess::execute(
               QStringLiteral("sh"),
               {QStringLiteral("-c"), QStringLiteral("printf elsewhere | xclip -selection primary -i >/dev/null 2>&1")})
        == 0;
}

// Another program holding the user's clipboard: several targets, one large enough for INCR.
class ClipboardOwner
{
public:
    ~ClipboardOwner() { stopProcess(m_owner); }

    bool start()
    {
        m_owner.start(QStringLiteral(VORELA_CLIPBOARD_TEST_OWNER), {QStringLiteral("own")});
        return m_owner.waitForReadyRead(5000) && m_owner.readAll().startsWith("ready");
    }

    // Nobody took the clipboard from the owner (it quits when it loses the selection).
    bool stillOwner() const { return m_owner.state() == QProcess::Running; }
    // Returns as soon as someone took the clipboard from the owner; false when nobody did within
    // `limit`.
    bool waitUntilTaken(std::chrono::milliseconds limit)
    {
        return m_owner.state() != QProcess::Running || m_owner.waitForFinished(int(limit.count()));
    }

    // Every target the owner serves, read back byte for byte by another client.
    bool unchanged() const
    {
        const std::optional<std::string> differing = firstDifferingTarget();
        if (differing)
            ADD_FAILURE() << "clipboard target " << *differing << " differs";
        return !differing;
    }

    // Where a write went through a paste, the clipboard comes back after the paste's delay.
    bool givenBack() const
    {
        fdn::testing::eventually([] { return !firstDifferingTarget(); }, std::chrono::seconds(5));
        return unchanged();
    }

    // The first target whose bytes another client reads otherwise, or nothing.
    static std::optional<std::string> firstDifferingTarget()
    {
        for (const auto& [target, bytes] : clipboard_test::payload()) {
            QProcess xclip;
            xclip.start(QStringLiteral("xclip"),
                        {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"),
                         QString::fromStdString(target), QStringLiteral("-o")});
            xclip.closeWriteChannel();
            if (!xclip.waitForFinished(5000) || xclip.readAllStandardOutput() != QByteArray::fromStdString(bytes))
                return target;
        }
        return std::nullopt;
    }

private:
    QProcess m_owner;
};

// The window a started target program announces on its first "window <id>" line, or nothing
// when it does not start or ends first.
inline QString announcedWindow(QProcess& process, std::chrono::milliseconds limit)
{
    if (!process.waitForStarted(5000))
        return {};
    QString window;
    fdn::testing::eventually(
        [&] {
        while (process.canReadLine()) {
            const QString line = QString::fromUtf8(process.readLine()).trimmed();
            if (line.startsWith(QStringLiteral("window ")))
                window = line.mid(7);
        }
        return !window.isEmpty() || process.state() != QProcess::Running;
        },
        limit);
    return window;
}

// Private user folders (data, configuration, caches) for this process and the executables it
// starts, removed with it.
class UserFolders
{
public:
    UserFolders()
    {
        for (const char* var : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
            const QString folder = m_root.filePath(QString::fromLatin1(var));
            QDir().mkpath(folder);
            ::setenv(var, folder.toLocal8Bit().constData(), 1);
        }
    }

private:
    QTemporaryDir m_root;
};

// The texts the target program reported since the last call ("text <contents>" lines), in order;
// its other lines to `otherLine`, when given.
inline QStringList reportedTexts(QProcess& target, const std::function<void(const QString&)>& otherLine = {})
{
    QStringList texts;
    while (target.canReadLine()) {
        const QString line = QString::fromUtf8(target.readLine()).chopped(1);
        if (line.startsWith(QStringLiteral("text ")))
            texts << line.mid(5);
        else if (line == QStringLiteral("text"))
            texts << QString();
        else if (otherLine)
            otherLine(line);
    }
    return texts;
}

// The GTK3 window with one field, `text` selected from `from` to `to`.
class GtkTarget
{
public:
    ~GtkTarget() { stopProcess(m_process); }

    bool start(const QString& text, int from, int to)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(VORELA_GTK_TEXT_TARGET),
                        {QStringLiteral("--title"), QStringLiteral("Reading target"), QStringLiteral("--text"), text,
                         QStringLiteral("--caret"), QString::number(from), QStringLiteral("--select-to"),
                         QString::number(to)});
        m_window = announcedWindow(m_process, 30s);
        return !m_window.isEmpty() && focusWindow(m_window);
    }

    QString window() const { return m_window; }
    // The field's text as it last reported it; none while it holds what it started with.
    std::optional<QString> changedText()
    {
        for (const QString& text : reportedTexts(m_process))
            m_changed = text;
        return m_changed;
    }

private:
    QProcess m_process;
    QString m_window;
    std::optional<QString> m_changed;
};

// A browser with accessibility on, on a local page: a paragraph selected once loaded, or a focused
// field whose every change the page logs as a console line "text <contents>".
class BrowserPage
{
public:
    virtual ~BrowserPage() = default;

    bool start(const QString& sentence)
    {
        return open(QStringLiteral("Reading page"),
                    QStringLiteral("<p id=\"s\">%1</p><script>window.getSelection().selectAllChildren("
                                   "document.getElementById('s'));</script>")
                        .arg(sentence));
    }
    // An empty textarea with the caret in it. Its value is polled, so a change made in any way
    // (typed, pasted, written over the accessibility bus) is logged within 5 ms.
    bool startWithTextArea()
    {
        m_logsConsole = true;
        return open(QStringLiteral("Dictation page"),
                    QStringLiteral("<textarea id=\"t\" rows=\"4\" cols=\"60\" autofocus></textarea><script>"
                                   "const t = document.getElementById('t'); t.focus();")
                        + logsChangesOf(QStringLiteral("t.value")));
    }

    // A textarea holding `text` with `from`…`to` selected, logged as the empty one is.
    bool startWithTextAreaSelecting(const QString& text, int from, int to)
    {
        m_logsConsole = true;
        return open(QStringLiteral("Compose page"),
                    QStringLiteral("<textarea id=\"t\" rows=\"4\" cols=\"60\">%1</textarea><script>"
                                   "const t = document.getElementById('t'); t.focus(); t.setSelectionRange(%2, %3);")
                            .arg(text.toHtmlEscaped(), QString::number(from), QString::number(to))
                        + logsChangesOf(QStringLiteral("t.value")));
    }

    // A mail's compose page as a user meets it: a textarea named "Body" holding `text` above an
    // editable block of three paragraphs (the second with a link), nothing focused until the user
    // clicks; the textarea's changes logged as the one above's are.
    bool startWithTextAreaAboveEditor(const QString& text)
    {
        m_logsConsole = true;
        return open(QStringLiteral("Compose page"),
                    QStringLiteral("<textarea id=\"t\" aria-label=\"Body\" rows=\"4\" cols=\"60\">%1</textarea>"
                                   "<div contenteditable=\"true\" aria-label=\"Draft\" style=\"width:520px\">"
                                   "<p>The first paragraph is plain text.</p><p>The second has a "
                                   "<a href=\"https://example.com/\">link</a> and a mispelled word.</p>"
                                   "<p>The third is plain too.</p></div><script>"
                                   "const t = document.getElementById('t');")
                            .arg(text.toHtmlEscaped())
                        + logsChangesOf(QStringLiteral("t.value")));
    }

    // A chat's one-line message box holding `text`, focused, its changes logged as the textarea's
    // are.
    bool startWithInput(const QString& text)
    {
        m_logsConsole = true;
        return open(QStringLiteral("Compose page"),
                    QStringLiteral("<input id=\"t\" aria-label=\"Message\" size=\"60\" value=\"%1\"><script>"
                                   "const t = document.getElementById('t'); t.focus();")
                            .arg(text.toHtmlEscaped())
                        + logsChangesOf(QStringLiteral("t.value")));
    }

    // An editable block holding `markup` (lines a `<br>` apart, a list), focused, the caret at its
    // start; each change of its lines as shown is logged as one console line "text " + the lines
    // joined by " | ".
    bool startWithEditorMarkup(const QString& markup)
    {
        m_logsConsole = true;
        return open(QStringLiteral("Editor page"),
                    QStringLiteral("<div id=\"e\" contenteditable=\"true\" style=\"width:520px\">%1</div><script>"
                                   "const e = document.getElementById('e'); e.focus();"
                                   " const texts = () => e.innerText.split('\\n').filter(l => l.trim())"
                                   ".join(' | ');")
                            .arg(markup)
                        + logsChangesOf(QStringLiteral("texts()")));
    }

    // An editable block holding `markup` (padded, as a mail's editor is), focused, the caret at
    // its start; each change of its markup is logged as one console line "text " + its HTML.
    bool startWithMarkupEditor(const QString& markup)
    {
        m_logsConsole = true;
        return open(QStringLiteral("Editor page"),
                    QStringLiteral("<div id=\"e\" contenteditable=\"true\" style=\"width:520px;padding:8px\">%1</div>"
                                   "<script>"
                                   "const e = document.getElementById('e'); e.focus();")
                            .arg(markup)
                        + logsChangesOf(QStringLiteral("e.innerHTML")));
    }

    qint64 processId() { return launcher().processId(); }

    // An editable block of paragraphs (`paragraphs` in HTML, each in a block of `tag`), the caret at
    // its start; each change of the blocks' texts is logged as one console line "text " + the texts
    // joined by " | ".
    bool startWithEditor(const QStringList& paragraphs, const QString& tag = QStringLiteral("p"))
    {
        m_logsConsole = true;
        QString blocks;
        for (const QString& paragraph : paragraphs)
            blocks += QStringLiteral("<%1>%2</%1>").arg(tag, paragraph);
        return open(QStringLiteral("Editor page"),
                    QStringLiteral("<div id=\"e\" contenteditable=\"true\" style=\"width:520px\">%1</div><script>"
                                   "const e = document.getElementById('e'); e.focus();"
                                   " const texts = () => [...e.querySelectorAll('%2')].map(p => p.textContent)"
                                   ".join(' | '); let last = texts(); setInterval(() => { const now = texts();"
                                   " if (now !== last) { last = now; console.log('text ' + now); } }, 5);</script>")
                        .arg(blocks, tag));
    }

    QString window() const { return m_window; }

    // The field's contents from each console line "text <contents>" logged since the last call, in
    // order.
    QStringList reportedTexts()
    {
        QStringList texts;
        for (const QString& message : launcher().consoleMessages()) {
            if (message == QLatin1String("text"))
                texts << QString();
            else if (message.startsWith(QLatin1String("text ")))
                texts << (trimsTexts() ? message.mid(5).trimmed() : message.mid(5));
        }
        return texts;
    }

protected:
    using Launcher = Platform::Accessibility::testing::BrowserLauncher;

    virtual Launcher& launcher() = 0;
    // Whether the contents a console line reports are read without the white space around them.
    virtual bool trimsTexts() const { return false; }
    // The browser on `address` (none: what its profile opens); whether it shows it.
    virtual bool show(const QString& address, bool logsConsole) = 0;

    // On `address`, or what the profile opens without one.
    bool launch(const QString& address)
    {
        if (!show(address, m_logsConsole))
            return false;
        fdn::testing::eventually(
            [&] {
            m_window = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                m_title})
                           .section(u'\n', 0, 0);
            return !m_window.isEmpty();
            },
            30s);
        // The page's script runs once the document is loaded.
        settle(1500ms);
        return !m_window.isEmpty() && focusWindow(m_window);
    }

    QString m_window;

private:
    // The end of a page's script: each change of what `read` answers, polled every 5 ms, logged as
    // one console line "text " + it.
    static QString logsChangesOf(const QString& read)
    {
        return QStringLiteral(" let last = %1; setInterval(() => { const now = %1; if (now !== last) { last = now;"
                              " console.log('text ' + now); } }, 5);</script>")
            .arg(read);
    }

    bool open(const QString& title, const QString& body)
    {
        const std::optional<QString> page = launcher().writePage(
            // A line for the browser's console when the page is shown: "shown page<n>.html".
            QStringLiteral("<!doctype html><html><head><meta charset=\"utf-8\"><title>%1</title><script>"
                           "console.log('shown ' + location.pathname.split('/').pop());</script></head>"
                           "<body>%2</body></html>")
                .arg(title, body)
                .toUtf8(),
            QStringLiteral("page%1.html").arg(++m_pages));
        if (!page)
            return false;
        m_title = title;
        return launch(*page);
    }

    QString m_title;
    bool m_logsConsole = false;
    int m_pages = 0;
};

// Chromium: its page content on the bus by its own switch.
class ChromiumPage final : public BrowserPage
{
public:
    // Before the start: each start of the browser's profile opens the tabs of its last session.
    bool continueWhereLeftOff() { return m_browser.continueWhereLeftOff(); }

    // The user closes the browser's window, which quits it, and starts it again on the same
    // profile with no address; false when it did not quit or did not come back with the page.
    bool closeAndStartAgain()
    {
        if (!focusWindow(m_window))
            return false;
        xdotool({QStringLiteral("key"), QStringLiteral("alt+F4")});
        if (!m_browser.process().waitForFinished(20000))
            return false;
        m_window.clear();
        return launch(QString());
    }

private:
    Launcher& launcher() override { return m_browser; }

    // The tests reading a Chromium page's fields compare their contents without the white space
    // around them.
    bool trimsTexts() const override { return true; }

    bool show(const QString& address, bool logsConsole) override
    {
        return logsConsole ? m_browser.startLoggingConsole(address) : m_browser.start(address);
    }

    Platform::Accessibility::testing::ChromiumLauncher m_browser;
};

// Firefox ESR, as Debian ships it: started once, and each later page shown in its tab in place of
// the last, as a link from another program opens there.
class FirefoxPage final : public BrowserPage
{
private:
    Launcher& launcher() override { return m_browser; }

    bool show(const QString& address, bool) override
    {
        const bool handed = m_browser.process().state() == QProcess::Running ? m_browser.open(address)
                                                                             : m_browser.start(address);
        // Shown once the page says so; what the last page logged is no part of this one's.
        const QString shown = QStringLiteral("shown ") + address.section(u'/', -1);
        bool seen = false;
        return handed
            && fdn::testing::eventually(
                   [&] {
            const QStringList messages = m_browser.consoleMessages();
            seen = seen || messages.contains(shown);
            return seen;
                   },
                   30s);
    }

    Platform::Accessibility::testing::FirefoxLauncher m_browser;
};

// A picture of one line of large text in a window of its own (ImageMagick), at the screen's
// top left corner.
class TextPicture
{
public:
    ~TextPicture() { stopProcess(m_viewer); }

    // Without `focus` (a desktop with no window manager) the picture is only shown.
    bool start(const QString& line, bool focus = true)
    {
        const QString file = m_folder.filePath(QStringLiteral("line.png"));
        QProcess convert;
        convert.start(QStringLiteral("convert"),
                      {QStringLiteral("-size"), QStringLiteral("900x140"), QStringLiteral("xc:white"),
                       QStringLiteral("-font"), QStringLiteral("DejaVu-Sans"), QStringLiteral("-pointsize"),
                       QStringLiteral("44"), QStringLiteral("-fill"), QStringLiteral("black"),
                       QStringLiteral("-annotate"), QStringLiteral("+20+85"), line, file});
        if (!convert.waitForFinished(10000) || convert.exitCode() != 0)
            return false;
        m_viewer.start(QStringLiteral("display"),
                       {QStringLiteral("-title"), QStringLiteral("Text picture"), QStringLiteral("-geometry"),
                        QStringLiteral("+0+0"), file});
        if (!m_viewer.waitForStarted(5000))
            return false;
        fdn::testing::eventually(
            [&] {
            m_window = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                                QStringLiteral("Text picture")})
                           .section(u'\n', 0, 0);
            return !m_window.isEmpty();
            },
            10s);
        return !m_window.isEmpty() && (!focus || focusWindow(m_window));
    }

    QString window() const { return m_window; }

    // The picture's top left corner on the screen.
    QPoint origin() const
    {
        const QString shell = xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), m_window});
        QPoint point;
        for (const QString& line : shell.split(u'\n')) {
            if (line.startsWith(QStringLiteral("X=")))
                point.setX(line.mid(2).toInt());
            else if (line.startsWith(QStringLiteral("Y=")))
                point.setY(line.mid(2).toInt());
        }
        return point;
    }

private:
    QTemporaryDir m_folder;
    QProcess m_viewer;
    QString m_window;
};

// A drag of the first pointer button from `from` to `to`, as a user selects a region; the time
// just before the button went up.
inline Monitor::Clock::time_point drag(QPoint from, QPoint to)
{
    const auto number = [](int value) { return QString::number(value); };
    xdotool({QStringLiteral("mousemove"), number(from.x()), number(from.y())});
    QThread::msleep(100);
    xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
    for (int step = 1; step <= 10; ++step) {
        const QPoint at = from + (to - from) * step / 10;
        xdotool({QStringLiteral("mousemove"), number(at.x()), number(at.y())});
        QThread::msleep(20);
    }
    const auto released = Monitor::Clock::now();
    xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
    return released;
}

// XTest presses from this process: the executable is another client, as a keyboard would be.
class Keyboard
{
public:
    // A tap of the key with `key`, held `keyHeldMs`, while the left Alt key is held, `altLeadMs`
    // after Alt went down; the time just before the key went down (and, in `released`, just after
    // it went up).
    Monitor::Clock::time_point tapWithAlt(Platform::Input::Keysym key, Monitor::Clock::time_point* released = nullptr,
                                          int altLeadMs = 40, int keyHeldMs = 40)
    {
        using Platform::Input::KeyAction;
        namespace Keysyms = Platform::Input::Keysyms;
        perform({KeyAction::key(Keysyms::altLeft, true)});
        QThread::msleep(altLeadMs);
        const auto pressed = Monitor::Clock::now();
        perform({KeyAction::key(key, true)});
        QThread::msleep(keyHeldMs);
        perform({KeyAction::key(key, false)});
        if (released)
            *released = Monitor::Clock::now();
        QThread::msleep(20);
        perform({KeyAction::key(Keysyms::altLeft, false)});
        return pressed;
    }

    // The left Alt key and then `key` pressed and kept down; the time just before `key` went down.
    Monitor::Clock::time_point pressWithAlt(Platform::Input::Keysym key)
    {
        using Platform::Input::KeyAction;
        perform({KeyAction::key(Platform::Input::Keysyms::altLeft, true)});
        QThread::msleep(40);
        const auto pressed = Monitor::Clock::now();
        perform({KeyAction::key(key, true)});
        return pressed;
    }
    // `key` and then the left Alt key let go.
    void releaseWithAlt(Platform::Input::Keysym key)
    {
        using Platform::Input::KeyAction;
        perform({KeyAction::key(key, false)});
        QThread::msleep(20);
        perform({KeyAction::key(Platform::Input::Keysyms::altLeft, false)});
    }
    // `key` let go, the other keys kept down.
    void release(Platform::Input::Keysym key) { perform({Platform::Input::KeyAction::key(key, false)}); }
    // A tap of `key` among the keys already down.
    void tap(Platform::Input::Keysym key)
    {
        using Platform::Input::KeyAction;
        perform({KeyAction::key(key, true)});
        QThread::msleep(40);
        perform({KeyAction::key(key, false)});
    }

private:
    void perform(QList<Platform::Input::KeyAction> actions)
    {
        EXPECT_TRUE(QCoro::waitFor(m_input->perform(std::move(actions))));
    }

    std::unique_ptr<Platform::Input::KeyboardInput> m_input = Platform::Input::makeX11KeyboardInput();
};

// The default playback shortcuts: the left Alt key and a letter, tapped.
namespace Shortcut {
constexpr Platform::Input::Keysym read = 0x61; // a
constexpr Platform::Input::Keysym pause = 0x71; // q
constexpr Platform::Input::Keysym screenshot = 0x78; // x
constexpr Platform::Input::Keysym slower = 0x73; // s
constexpr Platform::Input::Keysym faster = 0x64; // d
constexpr Platform::Input::Keysym backward = 0x77; // w
constexpr Platform::Input::Keysym forward = 0x65; // e
} // namespace Shortcut

// The first column of `query` over the database at `path`.
inline QStringList queryDatabase(const QString& path, const char* query, int flags = SQLITE_OPEN_READONLY)
{
    QStringList values;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, flags, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, query, -1, &statement, nullptr) == SQLITE_OK) {
            while (sqlite3_step(statement) == SQLITE_ROW)
                values << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return values;
}

// The first column of `query` over every per-user database under `dataHome`.
inline QStringList queryUserDatabases(const QString& dataHome, const char* query)
{
    QStringList values;
    QDirIterator files(dataHome, {QStringLiteral("app.db")}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext())
        values << queryDatabase(files.next(), query);
    return values;
}

// Every SQLite database below `folder`, found by its header.
inline QStringList sqliteDatabases(const QString& folder)
{
    QStringList databases;
    QDirIterator files(folder, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.open(QIODevice::ReadOnly) && file.read(16) == QByteArray("SQLite format 3", 16))
            databases << file.fileName();
    }
    return databases;
}

// The program's databases below `dataHome` whose log still holds something, with its size.
inline QStringList databasesWithALog(const QString& dataHome)
{
    QStringList logged;
    for (const QString& database : sqliteDatabases(dataHome).filter(QStringLiteral("/com.vorela."))) {
        const QFileInfo log(database + QStringLiteral("-wal"));
        if (log.exists() && log.size() > 0)
            logged << database + QStringLiteral(": ") + QString::number(log.size()) + QStringLiteral(" bytes");
    }
    return logged;
}

// `query` over what the main file of the database at `path` holds alone: a copy read without its
// log.
inline QStringList queryMainFileAlone(const QString& path, const char* query)
{
    QTemporaryDir copyFolder;
    const QString copy = copyFolder.filePath(QStringLiteral("alone.db"));
    if (!QFile::copy(path, copy))
        return {};
    return queryDatabase(copy, query, SQLITE_OPEN_READWRITE);
}

inline QStringList listeningSessionTexts(const QString& dataHome)
{
    return queryUserDatabases(dataHome, "SELECT text FROM tts_sessions");
}

// The stored readings' texts once there are `count` of them; what there is when `within` is over.
inline QStringList readingsOnceStored(const QString& dataHome, qsizetype count, std::chrono::milliseconds within = 20s)
{
    QStringList readings;
    fdn::testing::eventually(
        [&] {
        readings = listeningSessionTexts(dataHome);
        return readings.size() == count;
        },
        within);
    return readings;
}

// A value of the signed-in user's stored settings; undefined when none is stored.
inline QJsonValue storedSetting(const QString& dataHome, const QString& key)
{
    const QStringList snapshots = queryUserDatabases(dataHome,
                                                     "SELECT settings_json FROM user_profile_settings_snapshot");
    if (snapshots.isEmpty())
        return QJsonValue(QJsonValue::Undefined);
    return QJsonDocument::fromJson(snapshots.first().toUtf8()).object().value(key);
}

// The stored playback speed of the signed-in user's settings.
inline std::optional<double> storedSpeedRate(const QString& dataHome)
{
    const QJsonValue value = storedSetting(dataHome, QStringLiteral("playback.speedRate"));
    if (!value.isDouble())
        return std::nullopt;
    return value.toDouble();
}

// Streams playing into the sound server, from any client.
inline int playingStreams()
{
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"),
                {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sink-inputs")});
    pactl.waitForFinished(5000);
    return int(pactl.readAllStandardOutput().count('\n'));
}

// The executable, its output kept.
class Application
{
public:
    ~Application()
    {
        if (m_process.state() != QProcess::NotRunning)
            quit();
        stopProcess(m_process);
    }

    // `launcher` as `startThrough` takes it.
    bool start(const QProcessEnvironment& environment, QStringList launcher = {})
    {
        m_dataHome = environment.value(QStringLiteral("XDG_DATA_HOME"));
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        // Another build of the executable may be measured in its place.
        const QString executable = qEnvironmentVariable("VORELA_E2E_EXECUTABLE", QStringLiteral(VORELA_EXECUTABLE));
        startThrough(m_process, executable, std::move(launcher));
        return m_process.waitForStarted(5000);
    }

    // Started, gate open and the shortcut processor listening.
    bool waitUntilReady()
    {
        return fdn::testing::eventually(
                   [&] { return m_process.state() == QProcess::NotRunning || shortcutsListen(ownLogs()); }, 30s)
            && m_process.state() == QProcess::Running;
    }

    // A window of the executable shown on the screen, by X window id.
    std::optional<QString> waitForVisibleWindow(std::chrono::milliseconds timeout)
    {
        QString window;
        fdn::testing::eventually(
            [&] {
            window = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                              QString::number(m_process.processId())})
                         .section(u'\n', 0, 0);
            return !window.isEmpty();
            },
            timeout);
        if (window.isEmpty())
            return std::nullopt;
        return window;
    }

    // A visible window of the executable whose title is exactly `title`.
    bool waitForWindowTitled(const QString& title, std::chrono::milliseconds timeout)
    {
        return fdn::testing::eventually(
            [&] {
            return !xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                             QString::number(m_process.processId()), QStringLiteral("--name"),
                             QLatin1Char('^') + title + QLatin1Char('$')})
                        .trimmed()
                        .isEmpty();
            },
            timeout);
    }

    // SIGTERM, as the session's end sends it; whether it ended normally with status 0.
    bool quit()
    {
        signalProgram(m_process.processId(), SIGTERM);
        fdn::testing::eventually(
            [&] {
            m_output += m_process.readAll();
            return m_process.state() == QProcess::NotRunning;
            },
            20s);
        return m_process.state() == QProcess::NotRunning && m_process.exitStatus() == QProcess::NormalExit
            && m_process.exitCode() == 0;
    }

    // Waits for the executable to end by itself; whether it ended normally with status 0.
    bool ended(std::chrono::milliseconds timeout)
    {
        fdn::testing::eventually(
            [&] {
            m_output += m_process.readAll();
            return m_process.state() == QProcess::NotRunning;
            },
            timeout);
        return m_process.state() == QProcess::NotRunning && m_process.exitStatus() == QProcess::NormalExit
            && m_process.exitCode() == 0;
    }
    bool running() const { return m_process.state() != QProcess::NotRunning; }

    // SIGKILL: no termination of its own runs.
    void killHard()
    {
        signalProgram(m_process.processId(), SIGKILL);
        m_process.waitForFinished(5000);
        m_output += m_process.readAll();
    }

    qint64 processId() const { return m_process.processId(); }
    QByteArray logs() const { return logFiles(m_dataHome); }
    // The log lines of this run alone: earlier runs in the same folders logged there too.
    QByteArray ownLogs() const
    {
        const QByteArray mark = "\"pid\":" + QByteArray::number(m_process.processId()) + ',';
        QByteArray own;
        for (const QByteArray& line : logs().split('\n')) {
            if (line.contains(mark))
                own += line + '\n';
        }
        return own;
    }
    QByteArray output()
    {
        m_output += m_process.readAll();
        return m_output;
    }
    // Returns as soon as the output holds `text`; false when it did not within `timeout` or the
    // executable ended.
    bool waitForOutput(const QByteArray& text, std::chrono::milliseconds timeout)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!output().contains(text)) {
            if (m_process.state() == QProcess::NotRunning || std::chrono::steady_clock::now() > deadline)
                return false;
            m_process.waitForReadyRead(5);
        }
        return true;
    }
    QString dataHome() const { return m_dataHome; }

private:
    QProcess m_process;
    QString m_dataHome;
    QByteArray m_output;
};

// A hurried user's read shortcut from `vorela`'s launch in `environment` on: pressed every 40 ms
// until a press reaches the playback (played, ignored or waiting for a voice, as its debug lines
// on standard error tell at once); the presses made, none when it did not start or no press got
// there within 30 s.
inline std::optional<int> pressReadFromTheLaunch(Application& vorela, QProcessEnvironment environment)
{
    environment.insert(QStringLiteral("VORELA_LOG_LEVEL"), QStringLiteral("debug"));
    Keyboard keyboard;
    const auto launched = Monitor::Clock::now();
    if (!vorela.start(environment))
        return std::nullopt;
    const QByteArray reached = "] play() ";
    int presses = 0;
    while (!vorela.waitForOutput(reached, 5ms) && Monitor::Clock::now() - launched < 30s) {
        // Both keys at once and let go quickly.
        keyboard.tapWithAlt(Shortcut::read, nullptr, 0, 10);
        ++presses;
    }
    if (!vorela.output().contains(reached))
        return std::nullopt;
    return presses;
}

// Starts the executable in `environment` and waits until its shortcuts listen, then gives the
// focus to `window`.
inline ::testing::AssertionResult startFocused(Application& vorela, const QProcessEnvironment& environment,
                                               const QString& window, const QStringList& launcher = {})
{
    if (!vorela.start(environment, launcher))
        return ::testing::AssertionFailure() << "the executable did not start";
    if (!vorela.waitUntilReady())
        return ::testing::AssertionFailure() << vorela.output().toStdString();
    // Its main window, built right after ready, takes the focus once the window manager maps it
    // when nothing else was in front: on a busy machine after the field was given the focus,
    // unless that waits for it.
    fdn::testing::eventually([&] { return vorela.ownLogs().contains("revealWindow: "); }, 10s);
    if (vorela.ownLogs().contains("revealWindow: ordering front + activating")) {
        const QString pid = QString::number(vorela.processId());
        fdn::testing::eventually([&] { return xdotool({QStringLiteral("getwindowpid"), inputFocus()}) == pid; }, 10s);
    }
    if (!focusWindow(window))
        return ::testing::AssertionFailure() << "the window did not take the focus; it is on " << focusHolder()
                                             << " (this program pid " << vorela.processId() << ")";
    return ::testing::AssertionSuccess();
}

} // namespace vorela::e2e
