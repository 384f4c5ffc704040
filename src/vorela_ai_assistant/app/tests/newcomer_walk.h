// A newcomer's first run of the real executable, as `scripts/run` starts it: the local stand-ins
// on the build configuration's 127.0.0.1 ports and vorela on a fresh home, with no test hook. A
// screen reader (the desktop's accessibility switch already on) signs up with a new e-mail and
// password and walks every onboarding screen with both uses chosen: the microphone test and the
// dictation demo hear speech played into "testmic", the read-aloud demo sounds on the null sink.
#pragma once

#include "dictation_desktop.h"
#include "onboarding_walk.h"

#include "Dictation/Input/Recording/testing/test_speech.h"

#include "Foundation/testing/run.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonValue>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <initializer_list>
#include <csignal>
#include <cstdio>
#include <functional>
#include <optional>

namespace vorela::e2e {

using namespace std::chrono_literals;

// Qt gives static text one of these two roles, by version.
inline constexpr uint labelRole = 29;
inline constexpr uint staticRole = 116;
inline constexpr uint panelRole = 39;

// The names of the static texts below `object`.
inline QCoro::Task<QStringList> textsBelow(AtspiTestClient& client, AccessibleRef object, int depth = 0)
{
    QStringList texts;
    const std::optional<QList<AccessibleRef>> below = co_await client.children(object);
    for (const AccessibleRef& child : below.value_or(QList<AccessibleRef>{})) {
        const std::optional<uint> role = co_await client.role(child);
        if (role == labelRole || role == staticRole) {
            if (const std::optional<QString> name = co_await client.name(child))
                texts << *name;
        }
        if (depth < 8)
            texts << co_await textsBelow(client, child, depth + 1);
    }
    co_return texts;
}

// vorela-local-services as scripts/run starts it: the compiled configuration, this test's data
// home, ready once it says so.
class LocalServices
{
public:
    ~LocalServices()
    {
        if (m_process.state() != QProcess::NotRunning) {
            signalProgram(m_process.processId(), SIGTERM);
            m_process.waitForFinished(10000);
        }
    }

    bool start()
    {
        m_process.start(QStringLiteral(VORELA_LOCAL_SERVICES), {});
        if (!m_process.waitForStarted(5000))
            return false;
        return fdn::testing::eventually(
                   [&] {
            m_output += m_process.readAllStandardOutput() + m_process.readAllStandardError();
            return m_output.contains("\nvorela-local-services: ready")
                || m_output.startsWith("vorela-local-services: ready") || m_process.state() == QProcess::NotRunning;
                   },
                   30s)
            && m_process.state() == QProcess::Running;
    }

    QByteArray output()
    {
        m_output += m_process.readAllStandardOutput() + m_process.readAllStandardError();
        return m_output;
    }

private:
    QProcess m_process;
    QByteArray m_output;
};

// One figure of the walk `walk`'s run: printed, and kept in the test's XML report.
inline void reportFigure(const char* walk, const char* name, double value, const char* unit)
{
    std::printf("%s figure: %s = %.1f %s\n", walk, name, value, unit);
    ::testing::Test::RecordProperty(name, QString::number(value, 'f', 1).toStdString());
}

// A kilobyte field ("VmHWM", "VmRSS") of the process's status, in MB.
inline std::optional<double> statusMegabytes(qint64 pid, const QByteArray& field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return std::nullopt;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(QByteArray(field + ':')))
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return std::nullopt;
}

// The time of the first log line of `logs` holding `message` from `from` on, in seconds.
inline std::optional<double> loggedAt(const QByteArray& logs, const QByteArray& message, qsizetype from = 0)
{
    const qsizetype at = logs.indexOf(message, from);
    if (at < 0)
        return std::nullopt;
    const qsizetype start = logs.lastIndexOf('\n', at) + 1;
    const QJsonValue time = QJsonDocument::fromJson(logs.mid(start, logs.indexOf('\n', at) - start))[u"t"];
    return time.isDouble() ? std::optional<double>(time.toDouble()) : std::nullopt;
}

// The files below `folder` whose bytes hold `secret`.
inline QStringList filesHolding(const QString& folder, const QByteArray& secret)
{
    QStringList holding;
    QDirIterator files(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains(secret))
            holding << file.fileName();
    }
    return holding;
}

// The permission bits of the file or folder, or -1.
inline int modeOf(const QString& path)
{
    struct stat status = {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return -1;
    return int(status.st_mode & 07777);
}

// Expects every folder below `dataHome` at 0700 and every database, journal and log file at 0600:
// the user's alone. Returns the per-user databases ("app.db") found.
inline QStringList expectOwnerOnly(const QString& dataHome)
{
    QStringList databases;
    const QStringList stored = {QStringLiteral("*.db"),  QStringLiteral("*.sqlite"),  QStringLiteral("*-wal"),
                                QStringLiteral("*-shm"), QStringLiteral("*-journal"), QStringLiteral("*.jsonl")};
    QDirIterator entries(QDir(dataHome).canonicalPath(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QFileInfo entry(entries.next());
        const int mode = modeOf(entry.filePath());
        // Gone since it was listed: SQLite removes a database's -wal and -shm at its last close.
        if (mode < 0 && errno == ENOENT)
            continue;
        if (entry.isDir() && !entry.isSymLink()) {
            EXPECT_EQ(mode, 0700) << entry.filePath().toStdString();
        } else if (QDir::match(stored, entry.fileName())) {
            EXPECT_EQ(mode, 0600) << entry.filePath().toStdString();
            if (entry.fileName() == QStringLiteral("app.db"))
                databases << entry.filePath();
        }
    }
    return databases;
}

// The newcomer's fixture: the window manager, the null sink's monitor, the phrase "testmic" hears
// and the local stand-ins, with the desktop's accessibility switch on.
class NewcomerWalk : public OnboardingWalk
{
protected:
    static inline const QString email = QStringLiteral("newcomer@example.org");
    static inline const QString password = QStringLiteral("Tq7-violet-harbour");

    explicit NewcomerWalk(const char* walk = "newcomer") : m_walk(walk) {}

    void report(const char* name, double value, const char* unit) const { reportFigure(m_walk, name, value, unit); }

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(OnboardingWalk::SetUp());
        ASSERT_TRUE(desktop.start()) << "openbox did not start";
        ASSERT_TRUE(monitor.start()) << "the null sink's monitor cannot be recorded";
        QString problem;
        utterance = vorela::dictation_testing::makeUtterance(QStringLiteral("please call stella tomorrow morning"),
                                                             speech.path(), &problem);
        ASSERT_TRUE(utterance) << problem.toStdString();
        ASSERT_TRUE(services.start()) << services.output().toStdString();
        // As a screen reader leaves it.
        ASSERT_TRUE(setAccessibilityEnabled(true));
    }

    // Plays the utterance into the default sink, which "testmic" hears; returns at once.
    void speak()
    {
        speaker.start(QStringLiteral("paplay"), {utterance->wavPath});
        ASSERT_TRUE(speaker.waitForStarted(5000));
    }
    void waitUntilSpoken()
    {
        ASSERT_TRUE(fdn::testing::eventually([&] { return speaker.state() == QProcess::NotRunning; }, 20s));
        EXPECT_EQ(speaker.exitCode(), 0);
    }

    // Fills the field through the bus's EditableText, as a screen reader's typing does.
    void fill(uint role, const QString& name, const QString& text)
    {
        const std::optional<AccessibleRef> field = find(role, name);
        ASSERT_TRUE(field) << "no field named " << name.toStdString() << "; found:\n"
                           << fdn::testing::runTask(describeTree(*client, application), {30s}).toStdString();
        const std::optional<bool> inserted = fdn::testing::runTask(client->insertText(*field, 0, text));
        ASSERT_TRUE(inserted && *inserted)
            << "EditableText refused on " << name.toStdString() << ": " << client->lastError().toStdString();
        const std::optional<QString> shown = fdn::testing::runTask(client->text(*field));
        ASSERT_TRUE(shown) << client->lastError().toStdString();
        ASSERT_EQ(shown->size(), text.size()) << name.toStdString() << " shows " << shown->toStdString();
    }

    // The welcome screen's choices: both uses, so every screen comes.
    void chooseBothUses()
    {
        ASSERT_NO_FATAL_FAILURE(press(pushButtonRole, QStringLiteral("Type with your voice, not selected")));
        ASSERT_NO_FATAL_FAILURE(press(pushButtonRole, QStringLiteral("Listen to any text, not selected")));
        ASSERT_NO_FATAL_FAILURE(press(pushButtonRole, QStringLiteral("Next")));
    }

    // The sign-in screen's e-mail form, filled and sent with `secret`. The e-mail goes in through
    // the bus's EditableText, as a screen reader's typing does; what the bus shows of the
    // password is a read-only mirror of bullets, so the password is typed with the keys into the
    // field after the e-mail, as the user does.
    void submitTheEmailForm(const QString& secret)
    {
        if (!find(textRole, QStringLiteral("Email"), 1s)) {
            ASSERT_TRUE(find(headingRole, QStringLiteral("Welcome to Vorela")));
            ASSERT_NO_FATAL_FAILURE(press(pushButtonRole, QStringLiteral("Continue with Email")));
        }
        const std::optional<AccessibleRef> field = find(textRole, QStringLiteral("Email"));
        ASSERT_TRUE(field);
        if (fdn::testing::runTask(client->text(*field)).value_or(QString()) != email) {
            ASSERT_NO_FATAL_FAILURE(fill(textRole, QStringLiteral("Email"), email));
        }
        const std::optional<AccessibleRef> bullets = find(passwordTextRole, QStringLiteral("Password"));
        ASSERT_TRUE(bullets);
        // The focus moves on with Tab a little after the key, so each step waits a moment; a key
        // the loaded desktop lost shows in the bullets' count, and the password is typed again.
        std::optional<QString> shown;
        for (int attempt = 0; attempt < 3 && shown.value_or(QString()).size() != secret.size(); ++attempt) {
            ASSERT_NO_FATAL_FAILURE(typeInto(textRole, QStringLiteral("Email"), QString()));
            for (const QStringList& keys :
                 {QStringList{QStringLiteral("key"), QStringLiteral("End"), QStringLiteral("Tab")},
                  QStringList{QStringLiteral("key"), QStringLiteral("ctrl+a"), QStringLiteral("BackSpace")},
                  QStringList{QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), secret}}) {
                settle(300ms);
                QProcess typing;
                typing.start(QStringLiteral("xdotool"), keys);
                ASSERT_TRUE(typing.waitForFinished(15000) && typing.exitCode() == 0) << "xdotool failed";
            }
            settle(300ms);
            shown = fdn::testing::runTask(client->text(*bullets));
        }
        ASSERT_EQ(shown.value_or(QString()).size(), secret.size()) << "the password field lost keys";
        ASSERT_NO_FATAL_FAILURE(press(pushButtonRole, QStringLiteral("Continue")));
    }

    // The log lines of the running executable alone.
    QByteArray ownLogs() const { return logsOfRun(vorela.processId()); }

    // Whether a line of this run's log holds every one of `parts`.
    bool loggedLine(std::initializer_list<const char*> parts) const
    {
        for (const QByteArray& line : ownLogs().split('\n')) {
            if (std::all_of(parts.begin(), parts.end(), [&](const char* part) { return line.contains(part); }))
                return true;
        }
        return false;
    }

    // The last lines the run logged about shortcuts and captures: the onboarding shortcut
    // service's, then the application's own, for a failure.
    QString shortcutAndCaptureTrail() const
    {
        const auto tail = [](const QByteArrayList& lines) {
            return lines.mid(std::max<qsizetype>(0, lines.size() - 50)).join('\n');
        };
        QByteArrayList service;
        QDirIterator files(qEnvironmentVariable("XDG_DATA_HOME"), {QStringLiteral("shortcuts-*.log")}, QDir::Files,
                           QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            if (!file.open(QIODevice::ReadOnly))
                continue;
            for (const QByteArray& line : file.readAll().split('\n')) {
                if (line.contains("[onboarding]"))
                    service << line;
            }
        }
        QByteArrayList own;
        for (const QByteArray& line : ownLogs().split('\n')) {
            if (line.contains("creen") || line.contains("apture") || line.contains("hortcut"))
                own << line;
        }
        return QString::fromUtf8(tail(service) + "\n---\n" + tail(own));
    }

    // Where a practice's passage, the text that begins with `opening`, is on the screen.
    std::optional<QRect> passageFrame(const QString& opening)
    {
        std::optional<AccessibleRef> passage;
        for (const uint role : {labelRole, staticRole}) {
            if (!passage)
                passage = fdn::testing::runTask(client->waitForNamedPrefix(application, role, opening, 2s), {10s});
        }
        EXPECT_TRUE(passage) << fdn::testing::runTask(describeTree(*client, application), {30s}).toStdString();
        const std::optional<QRect> frame = passage ? fdn::testing::runTask(client->extents(*passage)) : std::nullopt;
        EXPECT_TRUE(frame && !frame->isEmpty()) << "the passage has no frame on the screen";
        return frame && !frame->isEmpty() ? frame : std::nullopt;
    }

    // The read-aloud practice's passage: its first line selected with the pointer, as asked.
    void selectTheSample()
    {
        const std::optional<QRect> frame = passageFrame(QStringLiteral("Vorela reads any text"));
        ASSERT_TRUE(frame);
        drag(frame->topLeft() + QPoint(8, 14), QPoint(frame->right() - 8, frame->top() + 14));
        settle(300ms);
    }

    // Holds the keys of `hold` (pressed in order, released in reverse) for `time`.
    static void holdKeys(const QList<Platform::Input::Keysym>& hold, std::chrono::milliseconds time)
    {
        using Platform::Input::KeyAction;
        const std::unique_ptr<Platform::Input::KeyboardInput> input = Platform::Input::makeX11KeyboardInput();
        for (const Platform::Input::Keysym key : hold) {
            EXPECT_TRUE(QCoro::waitFor(input->perform({KeyAction::key(key, true)})));
            QThread::msleep(40);
        }
        settle(time);
        for (auto key = hold.rbegin(); key != hold.rend(); ++key)
            EXPECT_TRUE(QCoro::waitFor(input->perform({KeyAction::key(*key, false)})));
    }

    // Whether the control takes presses (the bus's "enabled" state).
    std::optional<bool> isEnabled(const AccessibleRef& control)
    {
        constexpr uint enabledState = 8;
        const std::optional<QList<uint>> states = fdn::testing::runTask(client->state(control));
        if (!states || states->isEmpty())
            return std::nullopt;
        return (states->first() & (1u << enabledState)) != 0;
    }

    // A shortcut step: the keys held until it works, then let go; the next screen follows. Once
    // Continue is open the step has heard the keys, and the keys are not held again: on a loaded
    // desktop the next screen can take seconds to come, and keys held then act on that screen.
    void tryTheShortcut(const QString& feature, const QList<Platform::Input::Keysym>& keys, const QString& next)
    {
        ASSERT_TRUE(find(headingRole, QStringLiteral("Hold the %1 shortcut to try it").arg(feature), 20s));
        QElapsedTimer elapsed;
        elapsed.start();
        while (elapsed.elapsed() < 20000) {
            holdKeys(keys, 1200ms);
            if (find(headingRole, next, 3s))
                return;
            const std::optional<AccessibleRef> proceed = find(pushButtonRole, QStringLiteral("Continue"), 500ms);
            if (!proceed || !isEnabled(*proceed).value_or(false))
                continue;
            fdn::testing::runTask(client->doAction(*proceed, 0));
            ASSERT_TRUE(find(headingRole, next, 30s))
                << "Continue after the " << feature.toStdString() << " shortcut never led on to " << next.toStdString()
                << "; found:\n"
                << fdn::testing::runTask(describeTree(*client, application), {30s}).toStdString();
            return;
        }
        FAIL() << "holding the " << feature.toStdString() << " shortcut never led on to " << next.toStdString()
               << "; found:\n"
               << fdn::testing::runTask(describeTree(*client, application), {30s}).toStdString();
    }

    // Whether a text of the screen that begins with `opening` shows now.
    bool showsText(const QString& opening, std::chrono::milliseconds timeout = 200ms)
    {
        for (const uint role : {labelRole, staticRole}) {
            if (fdn::testing::runTask(client->waitForNamedPrefix(application, role, opening, timeout), {10s}))
                return true;
        }
        return false;
    }

    // The text a practice window's field shows, read from its accessible name "Message field: …".
    std::optional<QString> practiceFieldText()
    {
        std::optional<AccessibleRef> field;
        for (const uint role : {labelRole, staticRole}) {
            if (!field)
                field = fdn::testing::runTask(
                    client->waitForNamedPrefix(application, role, QStringLiteral("Message field: "), 200ms), {10s});
        }
        if (!field)
            return std::nullopt;
        const std::optional<QString> name = fdn::testing::runTask(client->name(*field));
        return name ? std::optional(name->mid(15)) : std::nullopt;
    }

    // Whether the practice mail's body shows dictated words: a text of the mail window besides its title, its
    // subject line, its prompt and the sample body it shows until a transcript comes, whichever recognizer gave it.
    bool practiceMailDictated()
    {
        const std::optional<AccessibleRef> mail = fdn::testing::runTask(
            client->waitForNamed(application, panelRole, QStringLiteral("Practice mail window"), 200ms), {10s});
        if (!mail)
            return false;
        const QStringList texts = fdn::testing::runTask(textsBelow(*client, *mail), {30s});
        return std::any_of(texts.begin(), texts.end(), [](const QString& text) {
            return !text.trimmed().isEmpty() && text != QStringLiteral("Mail") && text != QStringLiteral("Subject:")
                && text != QStringLiteral("Click here to write your e-mail")
                && text != QStringLiteral("Plans for next week") && !text.startsWith(QStringLiteral("Hi Sam,"));
        });
    }

    // A practice window of the dictation demo: its prompt pressed, fn held over the phrase, then the time from the
    // release to text in the practice field.
    std::optional<std::chrono::milliseconds> dictateIntoThePractice(const QString& prompt,
                                                                    const std::function<bool()>& typed)
    {
        // The practice field takes dictation once clicked, as its prompt asks.
        const std::optional<AccessibleRef> field = find(pushButtonRole, prompt, 20s);
        EXPECT_TRUE(field) << "no prompt " << prompt.toStdString();
        if (!field)
            return std::nullopt;
        fdn::testing::runTask(client->doAction(*field, 0));
        DictationKeys keys;
        keys.holdFn();
        settle(400ms);
        speak();
        waitUntilSpoken();
        settle(300ms);
        keys.releaseFn();
        const auto released = std::chrono::steady_clock::now();
        std::optional<std::chrono::steady_clock::time_point> shown;
        // A loaded machine's stop may wait out the voice-typing final and then replay the recording on the
        // device: the program bounds that chain by its stop watchdog (60 s), and the words may come up to then.
        // The few seconds more are for the release to reach the program and the window to show the words.
        fdn::testing::eventually(
            [&] {
            if (typed())
                shown = std::chrono::steady_clock::now();
            return shown.has_value();
            },
            65s);
        if (!shown) {
            ADD_FAILURE() << "the practice window shows no transcript; found:\n"
                          << fdn::testing::runTask(describeTree(*client, application), {30s}).toStdString();
            return std::nullopt;
        }
        return std::chrono::duration_cast<std::chrono::milliseconds>(*shown - released);
    }

    // The newcomer's sign-up and every onboarding screen, up to the hand-over to the signed-in
    // program, in `environment`; the demos' figures reported.
    void signUpAndWalkOnboarding(const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
    {
        namespace Keysyms = Platform::Input::Keysyms;
        ASSERT_NO_FATAL_FAILURE(launchWith(environment));
        ASSERT_NO_FATAL_FAILURE(waitForLog(QStringLiteral("Onboarding: window shown")));

        ASSERT_NO_FATAL_FAILURE(chooseBothUses());

        // Signing up at the identity stand-in: a new e-mail and any password.
        ASSERT_NO_FATAL_FAILURE(submitTheEmailForm(password));
        ASSERT_TRUE(find(headingRole, QStringLiteral("Your voice, in every app"), 30s))
            << services.output().toStdString() << "; found:\n"
            << fdn::testing::runTask(describeTree(*client, application), {30s}).toStdString();

        // The log files are written on a thread of their own, a moment after the line.
        EXPECT_TRUE(fdn::testing::eventually(
            [&] {
            return loggedLine({"auth.sign_in.completed", "auth.is_new_user=true"});
            },
            10s))
            << "not a new account";

        ASSERT_NO_FATAL_FAILURE(press(pushButtonRole, QStringLiteral("Next")));
        ASSERT_NO_FATAL_FAILURE(press(pushButtonRole, QStringLiteral("Continue")));
        ASSERT_NO_FATAL_FAILURE(answerTheSurvey());
        ASSERT_TRUE(find(headingRole, QStringLiteral("Which languages do you dictate in?")));
        ASSERT_NO_FATAL_FAILURE(press(pushButtonRole, QStringLiteral("Next")));

        // The switch was on before the start: the permissions hold already, Next leads on.
        ASSERT_TRUE(find(headingRole, QStringLiteral("Enable permissions to use Vorela")));
        if (find(pushButtonRole, QStringLiteral("Allow Access"), 2s)) {
            ASSERT_NO_FATAL_FAILURE(press(pushButtonRole, QStringLiteral("Allow Access")));
        }
        ASSERT_NO_FATAL_FAILURE(pressUntilShown(QStringLiteral("Next"), QStringLiteral("Setting up voice typing")));

        // The microphone test hears the phrase on "testmic", and lets the user on.
        ASSERT_TRUE(find(headingRole, QStringLiteral("Test your microphone"), 30s));
        QElapsedTimer heard;
        heard.start();
        while (heard.elapsed() < 30000
               && !find(headingRole, QStringLiteral("Hold the dictation shortcut to try it"), 1s)) {
            if (speaker.state() == QProcess::NotRunning) {
                ASSERT_NO_FATAL_FAILURE(speak());
            }
            const std::optional<AccessibleRef> next = find(pushButtonRole, QStringLiteral("Next"), 1s);
            if (next)
                fdn::testing::runTask(client->doAction(*next, 0));
        }
        ASSERT_NO_FATAL_FAILURE(waitUntilSpoken());

        // The dictation shortcut (fn is Right Control), then the demo's two practice windows.
        ASSERT_NO_FATAL_FAILURE(tryTheShortcut(QStringLiteral("dictation"), {Keysyms::controlRight},
                                               QStringLiteral("Now try it for real")));
        ASSERT_NO_FATAL_FAILURE(pressAfterTheDoubleClickGuard(pushButtonRole, QStringLiteral("Next"),
                                                              QStringLiteral("Reply to a chat message")));
        // The chat's field reads out what it shows: a placeholder or state until the transcript.
        const auto chatTyped = [&] {
            const std::optional<QString> shown = practiceFieldText();
            return shown && !shown->trimmed().isEmpty()
                && !QStringList{QStringLiteral("Message Robin"), QStringLiteral("Listening\u2026"),
                                QStringLiteral("Transcribing\u2026")}
                        .contains(shown->trimmed());
        };
        const std::optional<std::chrono::milliseconds> chat = dictateIntoThePractice(
            QStringLiteral("Click here to reply"), chatTyped);
        ASSERT_TRUE(chat) << "no text reached the practice chat field";
        report("dictation demo release to text (chat)", double(chat->count()), "ms");
        ASSERT_NO_FATAL_FAILURE(
            pressAfterTheDoubleClickGuard(pushButtonRole, QStringLiteral("Next"), QStringLiteral("Write an e-mail")));
        // The voice-typing final's log line would miss the words of a replay on the device: the mail's body is read.
        const std::optional<std::chrono::milliseconds> mail = dictateIntoThePractice(
            QStringLiteral("Click here to write your e-mail"), [&] { return practiceMailDictated(); });
        ASSERT_TRUE(mail) << "the practice mail's dictation never ended";
        ASSERT_NO_FATAL_FAILURE(pressAfterTheDoubleClickGuard(pushButtonRole, QStringLiteral("Next"), QString()));
        ASSERT_TRUE(find(headingRole, QStringLiteral("Speaking is 4x faster than typing"), 20s));
        ASSERT_NO_FATAL_FAILURE(press(pushButtonRole, QStringLiteral("Next")));

        // Listening: the read-aloud shortcut (Alt+A), a voice of the speech stand-in, the speed.
        ASSERT_NO_FATAL_FAILURE(tryTheShortcut(QStringLiteral("read-aloud"), {Keysyms::altLeft, Shortcut::read},
                                               QStringLiteral("Choose a voice")));
        ASSERT_NO_FATAL_FAILURE(press(pushButtonRole, QStringLiteral("Next")));
        ASSERT_TRUE(find(headingRole, QStringLiteral("Pick your reading speed")));
        ASSERT_NO_FATAL_FAILURE(press(pushButtonRole, QStringLiteral("Next")));

        // The read-aloud practice: the sample read on the shortcut, heard on the null sink.
        ASSERT_TRUE(find(headingRole, QStringLiteral("Hear it read aloud"), 20s));
        settle(1500ms);
        Keyboard keyboard;
        ASSERT_NO_FATAL_FAILURE(selectTheSample());
        const Monitor::Clock::time_point pressed = keyboard.tapWithAlt(Shortcut::read);
        const std::optional<Monitor::Clock::time_point> sounded = monitor.waitForSound(pressed, 20s);
        ASSERT_TRUE(sounded) << "the read-aloud practice was not heard on the null sink";
        report("read-aloud demo shortcut to first audio",
               double(std::chrono::duration_cast<std::chrono::milliseconds>(*sounded - pressed).count()), "ms");
        ASSERT_NO_FATAL_FAILURE(pressUntilShown(QStringLiteral("Next"), QStringLiteral("Read-aloud is ready"), 60s));
        settle(2s);
        ASSERT_NO_FATAL_FAILURE(press(pushButtonRole, QStringLiteral("Next")));

        // The screenshot shortcut, then its practice: a region dragged over the card, read aloud.
        ASSERT_NO_FATAL_FAILURE(tryTheShortcut(QStringLiteral("screenshot"), {Keysyms::altLeft, Shortcut::screenshot},
                                               QStringLiteral("Listen to a screenshot")));
        const std::optional<QRect> card = passageFrame(QStringLiteral("Some text cannot be selected"));
        ASSERT_TRUE(card);
        // The practice asks for the shortcut once it listens for it.
        ASSERT_TRUE(showsText(QStringLiteral("Press "), 20s))
            << "the practice never asked for the shortcut; found:\n"
            << fdn::testing::runTask(describeTree(*client, application), {30s}).toStdString();
        settle(1s);
        // The practice says at once that it heard the shortcut; its capture overlay is a fresh start of
        // the executable, which a loaded machine can keep for seconds.
        const auto overlayShown = [] {
            return !xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                             QStringLiteral("Vorela screen capture")})
                        .isEmpty();
        };
        const auto announced = [&] { return overlayShown() || showsText(QStringLiteral("Reading the screenshot")); };
        // A loaded desktop can lose the synthetic key: the keyboard tap's record stream misses it while
        // our grab swallows it, and only the Alt key's own tap arrives. While the practice still asks
        // for the shortcut, the user presses again; each lost press is printed.
        bool captureStarted = false;
        for (int press = 0; press < 3 && !captureStarted; ++press) {
            if (press > 0) {
                if (!showsText(QStringLiteral("Press ")))
                    break;
                std::printf("newcomer: the screenshot practice did not hear its shortcut; pressed again\n");
            }
            keyboard.tapWithAlt(Shortcut::screenshot);
            captureStarted = fdn::testing::eventually(announced, 5s);
        }
        ASSERT_TRUE(captureStarted) << "the screenshot shortcut never reached the practice; the run's trail:\n"
                                    << shortcutAndCaptureTrail().toStdString() << "\nfound:\n"
                                    << fdn::testing::runTask(describeTree(*client, application), {30s}).toStdString();
        ASSERT_TRUE(fdn::testing::eventually(overlayShown, 30s))
            << "the practice captures, but its overlay never came; the run's trail:\n"
            << shortcutAndCaptureTrail().toStdString();
        settle(500ms);
        const auto dragged = Monitor::Clock::now();
        drag(card->topLeft() - QPoint(6, 6), card->bottomRight() + QPoint(6, 6));
        EXPECT_TRUE(monitor.waitForSound(dragged, 30s)) << "the screenshot's text was not read aloud";
        ASSERT_NO_FATAL_FAILURE(
            pressUntilShown(QStringLiteral("Continue"), QStringLiteral("You're ready to use Vorela"), 60s));

        ASSERT_NO_FATAL_FAILURE(waitForLog(QStringLiteral("Onboarding: checkpoint setup_complete stored")));
        const std::optional<double> flowPeak = statusMegabytes(vorela.processId(), "VmHWM");
        ASSERT_NO_FATAL_FAILURE(press(pushButtonRole, QStringLiteral("Finish")));
        ASSERT_NO_FATAL_FAILURE(waitForLog(QStringLiteral("Onboarding: completed")));
        ASSERT_TRUE(flowPeak);
        report("peak RSS over the onboarding flow", *flowPeak, "MB");

        // The flow's process starts afresh in place, signed in: its shortcuts listen again, and
        // the screen reader meets a new application on the bus.
        const QByteArray handedOver = "Onboarding handed over to a fresh start";
        ASSERT_NO_FATAL_FAILURE(waitForLog(QString::fromLatin1(handedOver)));
        ASSERT_TRUE(fdn::testing::eventually(
            [&] {
            const QByteArray logs = ownLogs();
            return shortcutsListen(logs.mid(logs.lastIndexOf(handedOver)));
            },
            40s))
            << "the fresh start never listened; its log:\n"
            << ownLogs().toStdString();
        const std::optional<AccessibleRef> found = fdn::testing::runTask(
            client->waitForApplication(vorela.processId(), 30s), {40s});
        ASSERT_TRUE(found) << "the fresh start never reached the accessibility bus";
        application = *found;
        // How long the person waits from Finish to the signed-in window.
        const QByteArray shown = "Main window: first frame shown";
        ASSERT_TRUE(fdn::testing::eventually(
            [&] {
            const QByteArray logs = ownLogs();
            return logs.indexOf(shown, logs.lastIndexOf(handedOver)) >= 0;
            },
            30s));
        const QByteArray logs = ownLogs();
        const std::optional<double> completed = loggedAt(logs, "Onboarding: completed");
        const std::optional<double> windowShown = loggedAt(logs, shown, logs.lastIndexOf(handedOver));
        ASSERT_TRUE(completed && windowShown);
        report("onboarding completed to the fresh start's main window", (*windowShown - *completed) * 1000, "ms");
    }

    LocalServices services;
    Desktop desktop;
    Monitor monitor;
    QTemporaryDir speech;
    std::optional<vorela::dictation_testing::TestUtterance> utterance;
    QProcess speaker;

private:
    const char* m_walk;
};

} // namespace vorela::e2e
