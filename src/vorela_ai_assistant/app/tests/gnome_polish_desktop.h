// The GNOME tests' grammar polish desktop: a GTK3 text view of another program, and the
// program's windows as the session's Xwayland shows them.
#pragma once

#include "dictation_desktop.h"
#include "newcomer_walk.h"
#include "read_aloud_desktop.h"
#include "signed_up_user.h"
#include "wayland_desktop.h"

#include <QImage>
#include <QProcess>

#include <gtest/gtest.h>

#include <optional>

namespace vorela::e2e {

// A GTK3 text view (or source view) of another program with the keyboard: its text as it
// changes, and each time its window lost the keyboard.
class PolishField final : public WatchedField
{
public:
    explicit PolishField(WaylandSeat& seat) : m_seat(seat) {}
    ~PolishField() override { stopProcess(m_process); }

    // `options` of the GTK text target beside these (`--source 1`: a source view, which undoes
    // with Control+Z as the desktop's text editor does).
    bool start(const QString& text, const QStringList& options = {})
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(VORELA_GTK_TEXT_TARGET),
                        QStringList{QStringLiteral("--title"), m_title, QStringLiteral("--view"), QStringLiteral("1"),
                                    QStringLiteral("--report-focus"), QStringLiteral("1"), QStringLiteral("--text"),
                                    text, QStringLiteral("--caret"), QString::number(text.size())}
                            + options);
        return !announcedWindow(m_process, 30s).isEmpty()
            && fdn::testing::eventually([&] { return m_seat.frameShows(m_title, true); }, 10s);
    }

    QString window() const override { return m_title; }
    qint64 processId() const { return m_process.processId(); }
    int focusLosses()
    {
        text();
        return m_focusLosses;
    }

private:
    QStringList readReports() override
    {
        return reportedTexts(
            m_process, [this](const QString& line) { m_focusLosses += line == QStringLiteral("focus out") ? 1 : 0; });
    }

    WaylandSeat& m_seat;
    const QString m_title = QStringLiteral("Polish field");
    QProcess m_process;
    int m_focusLosses = 0;
};

// The program's window named `name` as the session's X server (Xwayland) shows it: where it is
// and what it shows, once it is mapped there.
struct XwaylandWindow
{
    QRect frame;
    QImage picture;
};

inline std::optional<XwaylandWindow> shownOnXwayland(const QString& name)
{
    const auto run = [](const QString& program, const QStringList& arguments) {
        QProcess process;
        process.start(program, arguments);
        process.waitForFinished(10000);
        return process.readAllStandardOutput();
    };
    const QString tree = QString::fromUtf8(
        run(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-children")}));
    const QString quoted = QLatin1Char('"') + name + QStringLiteral("\":");
    for (const QString& line : tree.split(u'\n')) {
        if (!line.contains(quoted))
            continue;
        const QString id = line.trimmed().section(u' ', 0, 0);
        const QString info = QString::fromUtf8(run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id}));
        if (!info.contains(QStringLiteral("IsViewable")))
            continue;
        const auto field = [&info](const char* label) {
            const qsizetype at = info.indexOf(QLatin1String(label));
            return at < 0 ? -1 : info.mid(at + qsizetype(qstrlen(label))).section(u'\n', 0, 0).trimmed().toInt();
        };
        XwaylandWindow shown;
        shown.frame = QRect(field("Absolute upper-left X:"), field("Absolute upper-left Y:"), field("Width:"),
                            field("Height:"));
        shown.picture = QImage::fromData(
            run(QStringLiteral("import"), {QStringLiteral("-window"), id, QStringLiteral("png:-")}));
        return shown;
    }
    return std::nullopt;
}

// The program as `scripts/run` starts it (the local stand-ins, whose flags turn polish on and
// whose rewrite corrects spelling) in `environment`, for a user signed up there with onboarding
// finished, the accessibility flag on and mutter's keys ready (mutter gives a new window the
// focus only after some input from the user); its main window up, with the keyboard, before the
// user's window comes: under load the main window took the keyboard 2.5 s after its first frame
// was drawn, from the window the test had just opened, and the test's keys went to it.
inline ::testing::AssertionResult startSignedUpForPolish(LocalServices& services, WaylandSeat& seat, MutterKeys& keys,
                                                         Application& vorela, const QString& email,
                                                         const QString& password,
                                                         const QProcessEnvironment& environment)
{
    if (!services.start())
        return ::testing::AssertionFailure() << services.output().toStdString();
    if (!signUpOnboarded(email, password))
        return ::testing::AssertionFailure() << "the sign-up and onboarding did not finish";
    if (!Platform::Accessibility::testing::setAccessibilityEnabled(true))
        return ::testing::AssertionFailure() << "the accessibility flag could not be set";
    if (const QString seatProblem = seat.startWithoutKeys(); !seatProblem.isEmpty())
        return ::testing::AssertionFailure() << seatProblem.toStdString();
    if (!keys.start())
        return ::testing::AssertionFailure() << "mutter's remote desktop gave no keys";
    if (!vorela.start(environment) || !vorela.waitUntilReady())
        return ::testing::AssertionFailure() << vorela.output().toStdString();
    if (!fdn::testing::eventually([&] { return seat.frameShows(QStringLiteral("Vorela"), true); }, 20s))
        return ::testing::AssertionFailure() << "the main window never had the keyboard";
    settle(3s);
    return ::testing::AssertionSuccess();
}

// The environment the program gets: this one, with Qt's accessibility on from the start.
inline QProcessEnvironment accessibleEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    return environment;
}

// The card's Insert of program `pid` once it can be pressed (the rewrite has come), within 20 s.
inline std::optional<Platform::Accessibility::testing::AccessibleRef> enabledInsert(WaylandSeat& seat, qint64 pid)
{
    std::optional<Platform::Accessibility::testing::AccessibleRef> insert;
    fdn::testing::eventually(
        [&] {
        insert = seat.showingButton(pid, QStringLiteral("Insert"), 300ms);
        return insert && seat.isEnabled(*insert);
        },
        20s);
    return insert && seat.isEnabled(*insert) ? insert : std::nullopt;
}

// Where the session's X server has the pointer (as the compositor last told it); none where it
// names no window there.
inline std::optional<QPoint> pointerOnXwayland()
{
    QPoint at;
    bool inWindow = false;
    for (const QString& line : xdotool({QStringLiteral("getmouselocation"), QStringLiteral("--shell")}).split(u'\n')) {
        const QString value = line.section(u'=', 1);
        if (line.startsWith(QStringLiteral("X=")))
            at.setX(value.toInt());
        else if (line.startsWith(QStringLiteral("Y=")))
            at.setY(value.toInt());
        else
            inWindow = inWindow || (line.startsWith(QStringLiteral("WINDOW=")) && value.toULongLong() != 0);
    }
    return inWindow ? std::optional(at) : std::nullopt;
}

// A click of the pointer in the middle of `control`, where the bus says it is once it stopped
// moving (a card grows and moves as its rewrite comes), as a person clicks it: once the desktop
// shows the control's window under the pointer. The bus shows a panel as soon as the program
// does; a busy compositor put its window on the screen later, and a click before went to the
// window behind. Mutter tells the X server of the pointer only while it is over one
// of the server's windows, so the server having it at the point says the panel is there.
inline ::testing::AssertionResult clickInTheMiddle(WaylandSeat& seat, MutterKeys& keys,
                                                   const Platform::Accessibility::testing::AccessibleRef& control)
{
    const std::optional<QRect> frame = seat.settledFrameOf(control);
    if (!frame)
        return ::testing::AssertionFailure() << "the control has no frame on the screen";
    const QPoint middle = frame->center();
    std::optional<QPoint> pointer;
    const auto over = [&] {
        pointer = pointerOnXwayland();
        return pointer && (*pointer - middle).manhattanLength() <= 1;
    };
    // Moved again now and then: the compositor may have placed the pointer before the window came.
    bool shown = false;
    for (int attempt = 0; attempt < 5 && !shown; ++attempt) {
        keys.movePointerTo(middle);
        shown = fdn::testing::eventually(over, 3s);
    }
    if (!shown)
        return ::testing::AssertionFailure()
            << "the desktop never showed the control's window under the pointer at " << middle.x() << "," << middle.y()
            << " (the X server has the pointer "
            << (pointer ? QStringLiteral("at %1,%2").arg(pointer->x()).arg(pointer->y()) : QStringLiteral("nowhere"))
                   .toStdString()
            << ")";
    keys.click();
    return ::testing::AssertionSuccess();
}

// The write-back's lines of the program's logs: which ways an Insert tried.
inline QString writeLines(const QByteArray& logs)
{
    QStringList lines;
    for (const QByteArray& line : logs.split('\n'))
        if (line.contains("Replace") || line.contains("Paste") || line.contains("typing")
            || line.contains("AX selected") || line.contains("Restore selection"))
            lines << QString::fromUtf8(line).section(QStringLiteral("\"msg\":\""), 1).left(200);
    return lines.join(u'\n');
}

// How many of the picture's pixels are the chevron's blue.
inline int bluePixels(const QImage& picture)
{
    int blue = 0;
    const QImage pixels = picture.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < pixels.height(); ++y)
        for (int x = 0; x < pixels.width(); ++x) {
            const QColor colour = pixels.pixelColor(x, y);
            blue += colour.blue() > 150 && colour.blue() > colour.red() + 60 ? 1 : 0;
        }
    return blue;
}

} // namespace vorela::e2e
