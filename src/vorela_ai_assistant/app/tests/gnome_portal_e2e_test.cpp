// The real executable under headless GNOME Shell with GNOME's own portal backend, as a GNOME
// session has it: its remote desktop portal lends the program keys once the user allows it in
// GNOME's dialog. Grammar polish's Insert into a source view is then the application's own paste,
// one edit that one Control+Z undoes, the original back whole; a reading still asks nothing.

#include "gnome_polish_desktop.h"
#include "gnome_remote_desktop_dialog.h"
#include "newcomer_walk.h"
#include "signed_up_user.h"
#include "wayland_desktop.h"

#include <QDBusConnection>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <iostream>

using namespace std::chrono_literals;
using namespace vorela::e2e;

namespace {

const QString chevronName = QStringLiteral("Polish paragraph");
class GnomePolishThroughThePortal : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(inWaylandDesktop() && qEnvironmentVariable("XDG_CURRENT_DESKTOP") == QStringLiteral("GNOME"))
            << "needs VORELA_GNOME_PORTAL=1 scripts/headless-desktop --gnome";
        ASSERT_EQ(qEnvironmentVariable("VORELA_GNOME_PORTAL"), QStringLiteral("1"))
            << "needs GNOME's portal backend (VORELA_GNOME_PORTAL=1)";
        ASSERT_TRUE(startSignedUpForPolish(services, seat, keys, vorela, email, password, accessibleEnvironment()));
    }

    std::optional<Platform::Accessibility::testing::AccessibleRef> find(const QString& name,
                                                                        std::chrono::milliseconds timeout)
    {
        return seat.showingButton(vorela.processId(), name, timeout);
    }

    // The line of `field` selected from the keyboard, its chevron pressed, and its card's Insert,
    // GNOME's dialog answered as `consent` says: the field shows the rewrite within 15 s.
    ::testing::AssertionResult insertTheRewrite(PolishField& field, Consent consent)
    {
        settle(1s);
        keys.type({MutterKeys::evEnd}, {MutterKeys::evEnd});
        keys.type({MutterKeys::evLeftShift, MutterKeys::evHome}, {MutterKeys::evHome, MutterKeys::evLeftShift});
        std::optional<Platform::Accessibility::testing::AccessibleRef> chevron;
        fdn::testing::eventually([&] { return (chevron = find(chevronName, 300ms)).has_value(); }, 15s);
        if (!chevron)
            return ::testing::AssertionFailure() << "no chevron beside the selection";
        if (const ::testing::AssertionResult clicked = clickInTheMiddle(seat, keys, *chevron); !clicked)
            return clicked;
        const auto insert = enabledInsert(seat, vorela.processId());
        if (!insert)
            return ::testing::AssertionFailure() << "no card with an enabled Insert after the chevron's press";
        QElapsedTimer inserting;
        inserting.start();
        if (const ::testing::AssertionResult clicked = clickInTheMiddle(seat, keys, *insert); !clicked)
            return clicked;
        if (consent != Consent::notAsked) {
            if (const ::testing::AssertionResult answered = answerRemoteInteraction(seat, keys, consent); !answered)
                return answered;
        }
        const QString now = field.waitForText(corrected, 15s);
        if (now != corrected)
            return ::testing::AssertionFailure() << "the field holds \"" << now.toStdString() << "\"";
        // A figure for the log, not a bound: from the pointer's move to Insert (about 0.6 s of it
        // the wait for the card to stand still), and the dialog's answer when it was asked.
        std::cout << "Insert written in " << inserting.elapsed() << " ms"
                  << (consent != Consent::notAsked ? ", GNOME's dialog answered" : "") << std::endl;
        if (consent == Consent::notAsked && seat.frameShows(consentDialog))
            return ::testing::AssertionFailure() << "GNOME asked again";
        return ::testing::AssertionSuccess();
    }

    void undo()
    {
        settle(1s);
        keys.type({MutterKeys::evLeftCtrl, MutterKeys::evZ}, {MutterKeys::evZ, MutterKeys::evLeftCtrl});
    }

    static inline const QString misspelt = QStringLiteral("I recieve teh letter.");
    static inline const QString corrected = QStringLiteral("I receive the letter.");
    static inline const QString email = QStringLiteral("portal@example.org");
    static inline const QString password = QStringLiteral("Tq7-violet-harbour");
    UserFolders folders;
    LocalServices services;
    WaylandSeat seat;
    MutterKeys keys;
    Application vorela;
};

// What the session's clipboard holds, as a program of the session's X server reads it (the
// shell bridges it to its Wayland clients); none when nothing answers.
std::optional<QString> clipboardText()
{
    QProcess read;
    read.start(QStringLiteral("xclip"),
               {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")});
    if (!read.waitForFinished(5000) || read.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(read.readAllStandardOutput());
}

// The first Insert asks GNOME for keys (its dialog, allowed by the user); the rewrite goes in as
// the source view's own paste over the selection, one Control+Z gives the original back, and the
// clipboard holds the user's own words again. The second Insert asks nothing.
TEST_F(GnomePolishThroughThePortal, AnInsertIntoASourceViewIsOneEditThatOneControlZUndoes)
{
    PolishField field(seat);
    ASSERT_TRUE(field.start(misspelt, {QStringLiteral("--source"), QStringLiteral("1")}))
        << "the field's program did not start or come to the front";
    const QString copied = QStringLiteral("words the user copied");
    QProcess copy;
    copy.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard")});
    copy.write(copied.toUtf8());
    copy.closeWriteChannel();
    ASSERT_TRUE(copy.waitForFinished(5000));
    ASSERT_TRUE(fdn::testing::eventually([&] { return clipboardText() == copied; }, 5s));

    ASSERT_TRUE(insertTheRewrite(field, Consent::allowed)) << writeLines(vorela.ownLogs()).toStdString();
    undo();
    EXPECT_EQ(field.waitForText(misspelt, 5s).toStdString(), misspelt.toStdString())
        << writeLines(vorela.ownLogs()).toStdString();
    EXPECT_TRUE(fdn::testing::eventually([&] { return clipboardText() == copied; }, 5s))
        << "the clipboard holds \"" << clipboardText().value_or(QStringLiteral("(nothing)")).toStdString() << "\"";

    ASSERT_TRUE(insertTheRewrite(field, Consent::notAsked)) << writeLines(vorela.ownLogs()).toStdString();
    undo();
    EXPECT_EQ(field.waitForText(misspelt, 5s).toStdString(), misspelt.toStdString());
    EXPECT_TRUE(vorela.quit()) << vorela.output().toStdString();
}

// Declined in GNOME's dialog, the Insert is still written, over the accessibility bus as where
// GNOME lends no keys: two edits, the second Control+Z bringing the original back.
TEST_F(GnomePolishThroughThePortal, AnInsertWhoseKeysTheUserDeclinedIsWrittenAllTheSame)
{
    PolishField field(seat);
    ASSERT_TRUE(field.start(misspelt, {QStringLiteral("--source"), QStringLiteral("1")}))
        << "the field's program did not start or come to the front";
    ASSERT_TRUE(insertTheRewrite(field, Consent::declined)) << writeLines(vorela.ownLogs()).toStdString();
    // The program's log reaches its file a moment after the write.
    EXPECT_TRUE(fdn::testing::eventually(
        [&] { return vorela.ownLogs().contains("Paste and typing skipped: this session lets us type no keys"); }, 5s))
        << writeLines(vorela.ownLogs()).toStdString();
    undo();
    undo();
    EXPECT_EQ(field.waitForText(misspelt, 5s).toStdString(), misspelt.toStdString());
    EXPECT_TRUE(vorela.quit()) << vorela.output().toStdString();
}

// A reading takes no copy there (its copy keys would wait on GNOME's dialog): the selection is
// read through the accessibility bus and heard, and GNOME asks nothing.
TEST_F(GnomePolishThroughThePortal, AReadingAsksNothingAndIsHeard)
{
    Monitor monitor;
    ASSERT_TRUE(monitor.start()) << "the null sink's monitor cannot be recorded";
    PolishField field(seat);
    ASSERT_TRUE(field.start(QStringLiteral("The ferry leaves the harbour at seven and returns before dark.")))
        << "the field's program did not start or come to the front";
    settle(1s);
    keys.type({MutterKeys::evLeftShift, MutterKeys::evHome}, {MutterKeys::evHome, MutterKeys::evLeftShift});
    settle(300ms);
    const auto asked = Monitor::Clock::now();
    QProcess read;
    read.setProcessEnvironment(accessibleEnvironment());
    read.start(QStringLiteral(VORELA_EXECUTABLE), {QStringLiteral("--action"), QStringLiteral("read")});
    ASSERT_TRUE(read.waitForFinished(20000));
    ASSERT_EQ(read.exitCode(), 0) << read.readAllStandardError().toStdString();
    EXPECT_TRUE(monitor.waitForSound(asked, 8s)) << "the selection was not read aloud";
    EXPECT_FALSE(seat.frameShows(consentDialog)) << "GNOME asked for keys for a reading";
    EXPECT_FALSE(vorela.ownLogs().contains("Sending synthetic copy keystroke"));
    EXPECT_TRUE(vorela.quit()) << vorela.output().toStdString();
}

} // namespace
