// The real executable under headless GNOME Shell with its window places extension running (as
// after the login that follows its install): a GTK3 text view's window put where the test chose
// (by a test extension of its own), a passage selected there from the keyboard brings the
// grammar polish chevron beside the selection, inside that window, not at the window's own
// coordinates counted from the screen's corner; in a GTK 3 text view and a Qt 6 text edit the
// chevron sits level with the selected line.

#include "gnome_polish_desktop.h"
#include "newcomer_walk.h"
#include "signed_up_user.h"
#include "wayland_desktop.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace vorela::e2e;

namespace {

const QString chevronName = QStringLiteral("Polish paragraph");

bool moveWindow(qint64 pid, QPoint to)
{
    QDBusMessage move = QDBusMessage::createMethodCall(
        QStringLiteral("org.gnome.Shell"), QStringLiteral("/com/vorela/test/WindowMover"),
        QStringLiteral("com.vorela.test.WindowMover"), QStringLiteral("MoveTo"));
    move.setArguments({uint(pid), to.x(), to.y()});
    const QDBusMessage reply = QDBusConnection::sessionBus().call(move, QDBus::Block, 5000);
    return reply.type() == QDBusMessage::ReplyMessage && reply.arguments().value(0).toBool();
}

class GnomeWindowPlaces : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(inWaylandDesktop() && qEnvironmentVariable("XDG_CURRENT_DESKTOP") == QStringLiteral("GNOME"))
            << "needs scripts/headless-desktop --gnome";
        // The program reads the shell's settings as a user's session does (its own folders are
        // the test's): the desktop's settings database serves both.
        QDir().mkpath(qEnvironmentVariable("XDG_CONFIG_HOME"));
        ASSERT_TRUE(QFile::link(desktopConfig + QStringLiteral("/dconf"),
                                qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/dconf")));
        ASSERT_TRUE(startSignedUpForPolish(services, seat, keys, vorela, email, password, accessibleEnvironment()));
    }

    // Shift+Home from the caret at the line's end, and the chevron then drawn, within 15 s.
    std::optional<XwaylandWindow> selectTheLineForItsChevron()
    {
        keys.type({MutterKeys::evLeftShift, MutterKeys::evHome}, {MutterKeys::evHome, MutterKeys::evLeftShift});
        std::optional<XwaylandWindow> chevron;
        fdn::testing::eventually(
            [&] { return (chevron = shownOnXwayland(QStringLiteral("Grammar polish"))).has_value(); }, 15s);
        return chevron;
    }

    // Whether the program heard, within 10 s, that the shell tells window places.
    bool heardWindowPlaces()
    {
        return fdn::testing::eventually(
            [&] { return QByteArray(vorela.output() + vorela.ownLogs()).contains("GNOME Shell tells window places"); },
            10s);
    }

    // The desktop's own folders (the test programs' start moves the test's elsewhere).
    const QString desktopConfig = qEnvironmentVariable("VORELA_DESKTOP_RUN") + QStringLiteral("/config");
    static inline const QString email = QStringLiteral("places@example.org");
    static inline const QString password = QStringLiteral("Tq7-violet-harbour");
    UserFolders folders;
    LocalServices services;
    WaylandSeat seat;
    MutterKeys keys;
    Application vorela;
};

TEST_F(GnomeWindowPlaces, TheChevronShowsBesideASelectionInAWindowAwayFromTheScreensCorner)
{
    ASSERT_TRUE(heardWindowPlaces()) << vorela.output().right(3000).toStdString();
    // Installed for the user too, for the sessions that follow.
    const QString installed = qEnvironmentVariable("XDG_DATA_HOME")
        + QStringLiteral("/gnome-shell/extensions/window-places@vorela.ai/extension.js");
    EXPECT_TRUE(QFile::exists(installed)) << installed.toStdString();
    PolishField field(seat);
    ASSERT_TRUE(field.start(QStringLiteral("I recieve teh letter."))) << "the field's program did not start";
    const QPoint place(420, 260);
    // The shell may map the window a moment after its toolkit joined the bus.
    ASSERT_TRUE(fdn::testing::eventually([&] { return moveWindow(field.processId(), place); }, 5s))
        << "the test's extension did not move the field's window (process " << field.processId() << ")";
    settle(1s);
    // Its size as its toolkit tells it; where it is, the toolkit does not know on Wayland.
    const std::vector<std::pair<QString, QRect>> frames = seat.showingFrames(field.processId());
    ASSERT_FALSE(frames.empty()) << "the field's window has no frame on the bus";
    const QSize size = frames.front().second.size();
    const std::optional<XwaylandWindow> chevron = selectTheLineForItsChevron();
    ASSERT_TRUE(chevron) << "no chevron\n" << vorela.ownLogs().right(3000).toStdString();
    // The window's own size, at the place chosen for it (its frame's corner; the drawn shadow of
    // its surface lies a few points around it).
    const QRect expected(place - QPoint(40, 40), size + QSize(80, 80));
    EXPECT_TRUE(expected.contains(chevron->frame.center()))
        << "the chevron is at " << chevron->frame.x() << "," << chevron->frame.y() << ", outside the field's window at "
        << place.x() << "," << place.y() << " (" << size.width() << "x" << size.height() << ")";
    EXPECT_TRUE(vorela.quit()) << vorela.output().toStdString();
}

// A line selected in a GTK 3 text view and a Qt 6 text edit whose window stands away from the
// screen's corner: the chevron sits level with that line, beside it. Qt counts its positions from
// inside the frame it draws around its window (a title bar above), GTK from its surface's corner;
// a click just right of the chevron's middle puts the caret into the selected line.
enum class Editor { gtk3, qt6 };

class GnomeWindowPlacesEditors : public GnomeWindowPlaces, public ::testing::WithParamInterface<Editor>
{
};

TEST_P(GnomeWindowPlacesEditors, TheChevronSitsLevelWithTheSelectedLine)
{
    ASSERT_TRUE(heardWindowPlaces()) << vorela.output().right(3000).toStdString();
    const QString first = QStringLiteral("The first line stays as it is.");
    const QString second = QStringLiteral("I recieve teh letter today.");
    const QString text = first + u'\n' + second + QStringLiteral("\nThe third line follows it.");
    const qsizetype secondStart = first.size() + 1;
    const QString caret = QString::number(secondStart + second.size());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    QString program = QStringLiteral(VORELA_GTK_TEXT_TARGET);
    QStringList arguments{QStringLiteral("--title"), QStringLiteral("Places field"),
                          QStringLiteral("--view"),  QStringLiteral("1"),
                          QStringLiteral("--text"),  text,
                          QStringLiteral("--caret"), caret};
    if (GetParam() == Editor::qt6) {
        program = QStringLiteral(VORELA_QT_TEXT_VIEW_TARGET);
        arguments = {QStringLiteral("--text"),      text,  QStringLiteral("--select-from"), caret,
                     QStringLiteral("--select-to"), caret, QStringLiteral("--view"),        QStringLiteral("rich")};
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
        environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    }
    QProcess editor;
    editor.setProcessEnvironment(environment);
    editor.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    editor.start(program, arguments);
    ASSERT_FALSE(announcedWindow(editor, 30s).isEmpty()) << "the editor did not start";
    ASSERT_TRUE(fdn::testing::eventually([&] { return moveWindow(editor.processId(), QPoint(420, 260)); }, 5s))
        << "the test's extension did not move the editor's window";
    settle(1s);
    const std::optional<XwaylandWindow> chevron = selectTheLineForItsChevron();
    ASSERT_TRUE(chevron) << "no chevron\n" << vorela.ownLogs().right(3000).toStdString();
    // The chevron stands 8 points left of the selection's start: 40 points into the line, level
    // with the chevron's middle.
    const QPoint intoTheLine(chevron->frame.right() + 1 + 8 + 40, chevron->frame.center().y());
    keys.movePointerTo(intoTheLine);
    settle(300ms);
    keys.click();
    std::optional<int> offset;
    EXPECT_TRUE(fdn::testing::eventually(
        [&] {
        offset = seat.focusedCaret(editor.processId(), 1s);
        return offset && *offset > secondStart + 1 && *offset <= secondStart + second.size();
        },
        5s))
        << "a click level with the chevron at " << intoTheLine.x() << "," << intoTheLine.y() << " put the caret at "
        << offset.value_or(-1) << ", not into the selected line (" << secondStart << " to "
        << secondStart + second.size() << ")";
    stopProcess(editor);
    EXPECT_TRUE(vorela.quit()) << vorela.output().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Editors, GnomeWindowPlacesEditors, ::testing::Values(Editor::gtk3, Editor::qt6),
                         [](const ::testing::TestParamInfo<Editor>& param) {
    return std::string(param.param == Editor::gtk3 ? "gtk3TextView" : "qt6TextEdit");
});

} // namespace
