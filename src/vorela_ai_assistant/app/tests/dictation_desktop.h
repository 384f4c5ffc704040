// The desktop around the running executable in the dictation tests and benchmark: a microphone of
// its own fed only by the test's speech, a GTK3 field whose every change is read with the time it
// came, and the dictation keys pressed through XTest.
#pragma once

#include "read_aloud_desktop.h"

#include "Dictation/Input/Recording/testing/test_speech.h"
#include "Platform/Accessibility/tests/accessibility_walk.h"
#include "Platform/Accessibility/tests/gedit_editor.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>

namespace vorela::e2e {

using namespace std::chrono_literals;

inline QString pactl(const QStringList& arguments, bool* ok = nullptr)
{
    QProcess process;
    process.start(QStringLiteral("pactl"), arguments);
    const bool finished = process.waitForFinished(5000);
    if (ok)
        *ok = finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// A null sink "speechfeed" whose monitor is remapped as the default source "speechmic": what the
// test plays there is all the program hears, and the program's own cues on the default sink never
// reach it. The desktop's default source comes back at the end.
class SpeechMicrophone
{
public:
    ~SpeechMicrophone()
    {
        if (!m_previousSource.isEmpty())
            pactl({QStringLiteral("set-default-source"), m_previousSource});
        for (auto it = m_modules.rbegin(); it != m_modules.rend(); ++it)
            pactl({QStringLiteral("unload-module"), *it});
    }

    // Empty when ready, otherwise what failed.
    QString start()
    {
        m_previousSource = pactl({QStringLiteral("get-default-source")});
        bool ok = false;
        const QString sink = pactl(
            {QStringLiteral("load-module"), QStringLiteral("module-null-sink"), QStringLiteral("sink_name=speechfeed")},
            &ok);
        if (!ok)
            return QStringLiteral("pactl could not load the speechfeed sink");
        m_modules << sink;
        const QString source = pactl({QStringLiteral("load-module"), QStringLiteral("module-remap-source"),
                                      QStringLiteral("master=speechfeed.monitor"),
                                      QStringLiteral("source_name=speechmic")},
                                     &ok);
        if (!ok)
            return QStringLiteral("pactl could not remap speechfeed.monitor as speechmic");
        m_modules << source;
        pactl({QStringLiteral("set-default-source"), QStringLiteral("speechmic")}, &ok);
        return ok ? QString() : QStringLiteral("speechmic did not become the default source");
    }

    // Starts playing `wavPath` into the microphone; the player runs on while the caller waits.
    bool startSpeaking(const QString& wavPath)
    {
        m_player.start(QStringLiteral("paplay"), {QStringLiteral("--device=speechfeed"), wavPath});
        return m_player.waitForStarted(5000);
    }

    // The player has ended normally within `limit`.
    bool waitUntilSpoken(std::chrono::milliseconds limit)
    {
        fdn::testing::eventually([&] { return m_player.state() == QProcess::NotRunning; }, limit);
        return m_player.state() == QProcess::NotRunning && m_player.exitCode() == 0;
    }

private:
    QString m_previousSource;
    QStringList m_modules;
    QProcess m_player;
};

// `microphone` started and ready to hear `text`, recorded into `folder` as `utterance`; empty when
// ready, otherwise what failed.
inline QString readyToHear(SpeechMicrophone& microphone, const QString& text, const QString& folder,
                           std::optional<vorela::dictation_testing::TestUtterance>& utterance)
{
    if (QString problem = microphone.start(); !problem.isEmpty())
        return problem;
    QString problem;
    utterance = vorela::dictation_testing::makeUtterance(text, folder, &problem);
    return utterance ? QString() : problem;
}

// A field of another program that reports its text on every change; each change with the
// monotonic time its report was read.
class WatchedField
{
public:
    WatchedField() { m_clock.start(); }
    virtual ~WatchedField() = default;

    virtual QString window() const = 0;

    // The field's last reported text.
    QString text()
    {
        for (const QString& reported : readReports()) {
            m_text = reported;
            m_changedAt = m_clock.elapsed();
        }
        return m_text;
    }

    // The field once it holds `expected` within `limit`, else its last text.
    QString waitForText(const QString& expected, std::chrono::milliseconds limit)
    {
        fdn::testing::eventually([&] { return text() == expected; }, limit);
        return m_text;
    }

    // When the field last changed, in ms of this object's monotonic clock.
    qint64 changedAtMs() const { return m_changedAt; }
    qint64 nowMs() const { return m_clock.elapsed(); }

protected:
    // The texts reported since the last call, in order.
    virtual QStringList readReports() = 0;

private:
    QString m_text;
    qint64 m_changedAt = -1;
    QElapsedTimer m_clock;
};

// The kinds of GTK3 field dictated into: a one-line entry or a multi-line text view.
enum class GtkField { entry, textView };

// The GTK3 window with one empty field and the focus.
class DictationTarget final : public WatchedField
{
public:
    explicit DictationTarget(GtkField kind = GtkField::entry) : m_kind(kind) {}
    ~DictationTarget() override { stopProcess(m_process); }

    // `fullScreen` asks the window manager to cover the screen with the window.
    bool start(const QString& text = {}, bool fullScreen = false)
    {
        return startSelecting(text, int(text.size()), int(text.size()), fullScreen);
    }

    // Kept off the accessibility bus: no EditableText to write through, so a dictation pastes.
    bool startOffTheBus()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("NO_AT_BRIDGE"), QStringLiteral("1"));
        m_process.setProcessEnvironment(environment);
        return start();
    }

    // A field that takes no text has the focus: nothing to write into.
    bool startReadOnly(const QString& text)
    {
        m_extraArguments = {QStringLiteral("--read-only"), QStringLiteral("1")};
        return start(text);
    }

    // The text from `from` to `to` selected, the caret at `from`.
    bool startSelecting(const QString& text, int from, int to, bool fullScreen = false)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QStringList arguments = {QStringLiteral("--title"), QStringLiteral("Dictation target"),
                                 QStringLiteral("--text"),  text,
                                 QStringLiteral("--caret"), QString::number(from)};
        arguments << m_extraArguments;
        if (to != from)
            arguments << QStringLiteral("--select-to") << QString::number(to);
        if (m_kind == GtkField::textView)
            arguments << QStringLiteral("--view") << QStringLiteral("1");
        if (fullScreen)
            arguments << QStringLiteral("--fullscreen") << QStringLiteral("1");
        m_process.start(QStringLiteral(VORELA_GTK_TEXT_TARGET), arguments);
        m_window = announcedWindow(m_process, 30s);
        return !m_window.isEmpty() && focusWindow(m_window);
    }

    QString window() const override { return m_window; }

private:
    QStringList readReports() override { return reportedTexts(m_process); }

    GtkField m_kind;
    QStringList m_extraArguments;
    QProcess m_process;
    QString m_window;
};

// The desktop's text editor on a file holding `text`, its window focused; its text and selection
// read over the accessibility bus.
class GeditWindow final : public WatchedField
{
public:
    ~GeditWindow() override { stopProcess(m_process); }

    bool start(const QString& text)
    {
        m_window = Platform::Accessibility::testing::startGeditEditor(m_process, m_folder, text);
        return !m_window.isEmpty() && focusWindow(m_window);
    }

    QString window() const override { return m_window; }

    // The document's first selection as [start, end) character offsets; none when it cannot be read.
    std::optional<std::pair<int, int>> selection()
    {
        std::optional<std::pair<int, int>> range;
        withDocument([&](Platform::Accessibility::testing::AtspiTestClient& atspi,
                         const Platform::Accessibility::testing::AccessibleRef& document) {
            range = fdn::testing::runTask(atspi.selection(document), {5s});
        });
        return range;
    }

private:
    QStringList readReports() override
    {
        QStringList texts;
        withDocument([&](Platform::Accessibility::testing::AtspiTestClient& atspi,
                         const Platform::Accessibility::testing::AccessibleRef& document) {
            if (const std::optional<QString> text = fdn::testing::runTask(atspi.text(document), {5s}))
                texts << *text;
        });
        return texts;
    }

    // Runs `read` on the editor's focused document, when the bus shows it.
    template<typename Read>
    void withDocument(Read read)
    {
        using Platform::Accessibility::testing::AccessibleRef;
        using Platform::Accessibility::testing::AtspiTestClient;
        const std::optional<QString> address = fdn::testing::runTask(AtspiTestClient::busAddress(2s));
        if (!address)
            return;
        AtspiTestClient atspi(*address, 2s);
        const std::optional<AccessibleRef> program = fdn::testing::runTask(
            atspi.waitForApplication(m_process.processId(), 2s), {5s});
        if (!program)
            return;
        const std::optional<AccessibleRef> focused = fdn::testing::runTask(atspi.waitForFocused(*program, 2s), {5s});
        if (focused)
            read(atspi, *focused);
    }

    QTemporaryDir m_folder;
    QProcess m_process;
    QString m_window;
};

// A browser's focused, empty textarea.
template<typename Page>
class BrowserTextArea final : public WatchedField
{
public:
    bool start() { return m_page.startWithTextArea(); }
    // Holding `text`, `from`…`to` selected.
    bool startSelecting(const QString& text, int from, int to)
    {
        return m_page.startWithTextAreaSelecting(text, from, to);
    }
    QString window() const override { return m_page.window(); }

private:
    QStringList readReports() override { return m_page.reportedTexts(); }

    Page m_page;
};
using ChromiumTextArea = BrowserTextArea<ChromiumPage>;
using FirefoxTextArea = BrowserTextArea<FirefoxPage>;

// The dictation keys as a keyboard presses them: fn is Right Control, hands-free fn+Space.
class DictationKeys
{
public:
    void holdFn() { perform({Platform::Input::KeyAction::key(Platform::Input::Keysyms::controlRight, true)}); }
    void releaseFn() { perform({Platform::Input::KeyAction::key(Platform::Input::Keysyms::controlRight, false)}); }

    // Space tapped while fn is held: the hands-free shortcut.
    void tapHandsFree()
    {
        using Platform::Input::KeyAction;
        namespace Keysyms = Platform::Input::Keysyms;
        constexpr Platform::Input::Keysym space = 0x20;
        holdFn();
        QThread::msleep(40);
        perform({KeyAction::key(space, true)});
        QThread::msleep(60);
        perform({KeyAction::key(space, false)});
        QThread::msleep(20);
        releaseFn();
    }

    // `key` tapped while fn is held, fn let go `held` after its press: Right Control+key, the
    // right-hand Control's shortcut.
    void tapWithFn(Platform::Input::Keysym key, std::chrono::milliseconds held)
    {
        using Platform::Input::KeyAction;
        QElapsedTimer pressed;
        holdFn();
        pressed.start();
        QThread::msleep(60);
        perform({KeyAction::key(key, true)});
        QThread::msleep(40);
        perform({KeyAction::key(key, false)});
        const qint64 left = held.count() - pressed.elapsed();
        if (left > 0)
            QThread::msleep(left);
        releaseFn();
    }

    void tap(Platform::Input::Keysym key)
    {
        using Platform::Input::KeyAction;
        perform({KeyAction::key(key, true)});
        QThread::msleep(40);
        perform({KeyAction::key(key, false)});
    }

    void tapEscape()
    {
        using Platform::Input::KeyAction;
        constexpr Platform::Input::Keysym escape = 0xff1b;
        perform({KeyAction::key(escape, true)});
        QThread::msleep(40);
        perform({KeyAction::key(escape, false)});
    }

    // Left Control+Left Super+V.
    void tapPasteLast()
    {
        using Platform::Input::KeyAction;
        namespace Keysyms = Platform::Input::Keysyms;
        perform({KeyAction::key(Keysyms::controlLeft, true)});
        perform({KeyAction::key(Keysyms::superLeft, true)});
        QThread::msleep(40);
        perform({KeyAction::key(Keysyms::v, true)});
        QThread::msleep(40);
        perform({KeyAction::key(Keysyms::v, false)});
        QThread::msleep(20);
        perform({KeyAction::key(Keysyms::superLeft, false)});
        perform({KeyAction::key(Keysyms::controlLeft, false)});
    }

private:
    void perform(QList<Platform::Input::KeyAction> actions)
    {
        EXPECT_TRUE(QCoro::waitFor(m_input->perform(std::move(actions))));
    }

    std::unique_ptr<Platform::Input::KeyboardInput> m_input = Platform::Input::makeX11KeyboardInput();
};

// Fn held through `keys` until `vorela`'s microphone delivers and its start cue has sounded: on a
// busy machine each takes seconds, and the recording leaves out what it heard while its own cue
// played. False when that did not happen within 15 s.
inline bool holdFnUntilTheStartCue(DictationKeys& keys, const Application& vorela)
{
    const auto counts = [&vorela] {
        const QByteArray logs = vorela.logs();
        return std::pair{logs.count("isCaptureLive flipped true") + logs.count("isCaptureLiveAtStart=true"),
                         logs.count("Start cue audible")};
    };
    const auto before = counts();
    keys.holdFn();
    return fdn::testing::eventually(
        [&] {
        const auto now = counts();
        return now.first > before.first && now.second > before.second;
        },
        std::chrono::seconds(15));
}

// The pill's notice of a dictation left on the clipboard ("Copied: paste it with Ctrl+V"), and
// its Restore clipboard pressed; the tree and `logs` otherwise.
inline void pressRestoreOnTheCopiedNotice(Platform::Accessibility::testing::AccessibilityHost& accessibility,
                                          const std::function<std::string()>& logs)
{
    namespace a11y = Platform::Accessibility::testing;
    const QString restore = QStringLiteral("Restore clipboard");
    a11y::AccessibleNodes nodes;
    ASSERT_TRUE(accessibility
                    .missing({{QStringLiteral("label"), QStringLiteral("Copied: paste it with Ctrl+V")},
                              {QStringLiteral("push button"), restore}},
                             &nodes, 4s)
                    .isEmpty())
        << a11y::describe(nodes) << logs();
    const auto button = a11y::find(nodes, QStringLiteral("push button"), restore);
    ASSERT_TRUE(button);
    ASSERT_TRUE(accessibility.press(*button));
}

// Each stored dictation of every user under `dataHome`: status, transcript and engine, "|"-joined.
inline QStringList storedDictations(const QString& dataHome)
{
    return queryUserDatabases(dataHome,
                              "SELECT status || '|' || IFNULL(transcription_text, '') || '|' || "
                              "IFNULL(used_stt_engine, '') FROM dictation_sessions");
}

// The transcript of the one stored dictation under `dataHome` when it succeeded; empty otherwise.
inline QString succeededTranscript(const QString& dataHome)
{
    const QStringList rows = storedDictations(dataHome);
    return rows.size() == 1 && rows.first().startsWith(QStringLiteral("succeeded|")) ? rows.first().section(u'|', 1, 1)
                                                                                     : QString();
}

// Every stored chunk's value of `key`, as text, in the rows' order.
inline QStringList storedChunkValues(const QString& dataHome, const QString& key)
{
    QStringList values;
    for (const QString& chunks : queryUserDatabases(dataHome, "SELECT chunks_json FROM dictation_sessions")) {
        for (const QJsonValue& chunk : QJsonDocument::fromJson(chunks.toUtf8()).array())
            values << chunk.toObject().value(key).toString();
    }
    return values;
}

// Every stored chunk's transcription status ("pending", "completed", ...), in the rows' order.
inline QStringList storedChunkStatuses(const QString& dataHome)
{
    return storedChunkValues(dataHome, QStringLiteral("transcriptionStatus"));
}

// The stored chunks' audio files that are on disk.
inline QStringList savedChunkFiles(const QString& dataHome)
{
    QStringList files = storedChunkValues(dataHome, QStringLiteral("audioFilePath"));
    files.removeIf([](const QString& path) { return !QFileInfo(path).isFile(); });
    return files;
}

// The text of every dictation's session log under `dataHome`.
inline QString sessionLogsText(const QString& dataHome)
{
    QString text;
    QDirIterator it(dataHome, {QStringLiteral("session.log")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly))
            text += QString::fromUtf8(file.readAll());
    }
    return text;
}

// The application each stored dictation went to, as Home names it ("Dictated in ...").
inline QStringList storedDictationApplications(const QString& dataHome)
{
    return queryUserDatabases(dataHome, "SELECT IFNULL(target_app_name, '') FROM dictation_sessions");
}

// The dictation folders of every user under `dataHome` that hold a session's audio.
inline QStringList sessionAudioFolders(const QString& dataHome)
{
    QStringList folders;
    QDirIterator it(dataHome, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.contains(QStringLiteral("/DictationAudio/sessions/")))
            folders << path;
    }
    folders.sort();
    return folders;
}

// Every file a dictation can leave in the users' folders under `dataHome`: its audio (chunks,
// the recording as captured, the whole recording), its session log and the problem reports that
// wait to be sent.
inline QStringList dictationFiles(const QString& dataHome)
{
    QStringList files;
    QDirIterator it(dataHome, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        for (const QLatin1String folder : {QLatin1String("/DictationAudio/"), QLatin1String("/DictationLogs/"),
                                           QLatin1String("/DictationReports/")}) {
            if (path.contains(folder)) {
                files << path;
                break;
            }
        }
    }
    files.sort();
    return files;
}

// A folder of the program's on a small filesystem of its own, as on a nearly full disk: a tmpfs of
// `bytes` mounted over it in the program's own mount namespace, with what the folder held copied
// in. The program starts through `launcher()`; this process reaches the volume through the
// program's root in /proc, and fills it when the test says, or before the program starts.
class SmallVolume
{
public:
    enum class AtStart { withRoom, full };

    SmallVolume(QString folder, qint64 bytes) : m_folder(std::move(folder)), m_bytes(bytes) {}
    SmallVolume(const SmallVolume&) = delete;
    SmallVolume& operator=(const SmallVolume&) = delete;
    ~SmallVolume()
    {
        if (m_kept >= 0)
            ::close(m_kept);
    }

    // As `startThrough` takes it: the executable comes last, and may be another volume's launcher
    // with its own arguments.
    QStringList launcher(AtStart atStart = AtStart::withRoom) const
    {
        return {QStringLiteral("unshare"),
                QStringLiteral("--mount"),
                QStringLiteral("sh"),
                QStringLiteral("-c"),
                QStringLiteral(R"(mkdir -p "$1" && mount -t tmpfs -o size="$3",mode=0700 tmpfs "$2" )"
                               R"(&& cp -a "$1"/. "$2"/ && mount --bind "$2" "$1" )"
                               R"(&& { [ "$4" != full ] || cat /dev/zero > "$2"/filler 2>/dev/null || true; } )"
                               R"(&& shift 4 && exec "$@")"),
                QStringLiteral("sh"),
                m_folder,
                m_mountPoint.path(),
                QString::number(m_bytes),
                atStart == AtStart::full ? QStringLiteral("full") : QStringLiteral("room")};
    }

    // Frees what `fill` or a full start took on the volume of program `pid`; whether it has room.
    bool makeRoom(qint64 pid) const
    {
        QFile::remove(seenBy(pid) + QStringLiteral("/filler"));
        return freeBytes(pid) > 0;
    }

    // The volume as program `pid` sees it.
    QString seenBy(qint64 pid) const
    {
        return QStringLiteral("/proc/") + QString::number(pid) + QStringLiteral("/root") + m_mountPoint.path();
    }

    // Fills the volume of program `pid` until not a byte more goes in; whether it is full.
    bool fill(qint64 pid) const
    {
        QFile filler(seenBy(pid) + QStringLiteral("/filler"));
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
            return false;
        for (const qsizetype size : {qsizetype(1) << 20, qsizetype(1) << 14, qsizetype(1) << 9, qsizetype(1)}) {
            const QByteArray block(size, 'f');
            while (filler.write(block) == size) {
            }
        }
        return freeBytes(pid) == 0;
    }

    // Bytes still free on the volume of program `pid`; -1 when it cannot be reached.
    qint64 freeBytes(qint64 pid) const
    {
        struct statvfs figures = {};
        if (::statvfs(QFile::encodeName(seenBy(pid)).constData(), &figures) != 0)
            return -1;
        return qint64(figures.f_bavail) * qint64(figures.f_frsize);
    }

    // Keeps the volume of program `pid` readable once the program has ended (its mount namespace
    // goes with it, the filesystem stays while a folder of it is open); whether it could.
    bool keepAfter(qint64 pid)
    {
        if (m_kept < 0)
            m_kept = ::open(QFile::encodeName(seenBy(pid)).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        return m_kept >= 0;
    }

    // The kept volume, as this process sees it.
    QString kept() const
    {
        return QStringLiteral("/proc/") + QString::number(::getpid()) + QStringLiteral("/fd/")
            + QString::number(m_kept);
    }

    // What the program left on the kept volume put in the folder, filler aside, as though the disk
    // had been the folder's own: the next start without the launcher finds it there.
    bool copyBack() const
    {
        if (m_kept < 0)
            return false;
        bool copied = true;
        QDirIterator it(kept(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString from = it.next();
            const QString relative = from.mid(kept().size());
            if (relative == QStringLiteral("/filler"))
                continue;
            const QString to = m_folder + relative;
            QFile::remove(to);
            copied = QDir().mkpath(QFileInfo(to).path()) && QFile::copy(from, to) && copied;
        }
        return copied;
    }

private:
    QString m_folder;
    qint64 m_bytes;
    QTemporaryDir m_mountPoint;
    int m_kept = -1;
};

// The user's database of a program whose data folder is the volume `seen` from here, copied with its
// log into `into` (SQLite follows /proc/<pid>/root to this process's own root, so it cannot be
// read in place); the folder that holds the copy.
inline QString copiedDatabase(const QString& seen, const QTemporaryDir& into)
{
    for (const QString& name : {QStringLiteral("app.db"), QStringLiteral("app.db-wal")}) {
        QFile::remove(into.filePath(name));
        QFile::copy(seen + u'/' + name, into.filePath(name));
    }
    QFile::remove(into.filePath(QStringLiteral("app.db-shm")));
    return into.path();
}

// The files of dictations (recordings, chunks, session logs) below the user folder `folder` that
// hold nothing.
inline QStringList emptyDictationFiles(const QString& folder)
{
    QStringList files;
    for (const QString& kind : {QStringLiteral("/DictationAudio"), QStringLiteral("/DictationLogs")}) {
        QDirIterator it(folder + kind, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (QFileInfo(path).size() == 0)
                files << path;
        }
    }
    return files;
}

// Low broadband noise of `seconds` at 16 kHz, as a quiet room gives a microphone, written into
// `folder` by sox; empty when sox failed.
inline QString roomNoise(const QString& folder, double seconds)
{
    const QString path = folder + QStringLiteral("/room-noise.wav");
    QProcess sox;
    sox.start(QStringLiteral("sox"),
              {QStringLiteral("-n"), QStringLiteral("-r"), QStringLiteral("16000"), QStringLiteral("-c"),
               QStringLiteral("1"), QStringLiteral("-b"), QStringLiteral("16"), path, QStringLiteral("synth"),
               QString::number(seconds), QStringLiteral("pinknoise"), QStringLiteral("vol"), QStringLiteral("0.01")});
    return sox.waitForFinished(20000) && sox.exitCode() == 0 ? path : QString();
}

} // namespace vorela::e2e
