// One fresh user's walk with the real executable against the local stand-ins, the same process
// killed with -9 three times: mid-onboarding, mid-dictation while another program's sound is
// lowered, and mid-reading. Each next start finds what the dead run left: the onboarding
// checkpoint, the dictation's row and audio (offered for retry), the other program's volume given
// back by the guardian and no duck journal left, the reading kept and not sounding again, the
// user's clipboard as it was; the folders and files the walk made are the user's alone.

#include "newcomer_walk.h"
#include "other_program_sound.h"

#include "Platform/AudioDucking/duck_journal.h"

#include "Foundation/bundle.h"
#include "Foundation/user_defaults.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>

using namespace std::chrono_literals;
using namespace vorela::e2e;

namespace {

// Long enough to be still sounding when the run is killed.
const QString readSentence = QStringLiteral(
    "The ferry leaves the harbour at seven and returns before dark, whatever the weather.");

class KillWalk : public NewcomerWalk
{
protected:
    KillWalk() : NewcomerWalk("kill walk") {}

    QString dataHome() const { return qEnvironmentVariable("XDG_DATA_HOME"); }
    QString duckJournalFolder() const
    {
        return dataHome() + QLatin1Char('/') + fdn::Bundle::identifier() + QStringLiteral("/AudioDucking");
    }

    // The signed-in program started on this home, once its shortcuts listen.
    void startSignedIn()
    {
        ASSERT_NO_FATAL_FAILURE(launchWith());
        ASSERT_TRUE(fdn::testing::eventually([&] { return shortcutsListen(ownLogs()); }, 40s))
            << ownLogs().toStdString();
    }
};

TEST_F(KillWalk, KilledMidOnboardingMidDictationAndMidReadingEachNextStartLosesNothing)
{
    // 1. Mid-onboarding: signed up, the permissions checkpoint stored, then killed.
    ASSERT_NO_FATAL_FAILURE(launchWith());
    ASSERT_NO_FATAL_FAILURE(waitForLog(QStringLiteral("Onboarding: window shown")));
    ASSERT_NO_FATAL_FAILURE(chooseBothUses());
    ASSERT_NO_FATAL_FAILURE(submitTheEmailForm(password));
    ASSERT_TRUE(find(headingRole, QStringLiteral("Your voice, in every app"), 30s)) << services.output().toStdString();
    ASSERT_NO_FATAL_FAILURE(press(pushButtonRole, QStringLiteral("Next")));
    ASSERT_NO_FATAL_FAILURE(press(pushButtonRole, QStringLiteral("Continue")));
    ASSERT_NO_FATAL_FAILURE(answerTheSurvey());
    ASSERT_TRUE(find(headingRole, QStringLiteral("Which languages do you dictate in?")));
    ASSERT_NO_FATAL_FAILURE(press(pushButtonRole, QStringLiteral("Next")));
    ASSERT_NO_FATAL_FAILURE(waitForLog(QStringLiteral("Onboarding: checkpoint permissions stored")));
    ASSERT_NO_FATAL_FAILURE(killVorela());

    ASSERT_NO_FATAL_FAILURE(launchWith());
    ASSERT_TRUE(find(headingRole, QStringLiteral("Let\u2019s pick up where you left off"), 30s))
        << fdn::testing::runTask(describeTree(*client, application), {30s}).toStdString();
    ASSERT_NO_FATAL_FAILURE(press(pushButtonRole, QStringLiteral("Continue")));
    ASSERT_TRUE(find(headingRole, QStringLiteral("Enable permissions to use Vorela")));
    EXPECT_FALSE(find(headingRole, QStringLiteral("Welcome to Vorela"), 500ms)) << "the sign-in was asked again";

    // The rest of onboarding is the newcomer walk's: ended, and marked finished as its last screen
    // marks it, so that the next start is the signed-in program of the kept session.
    ASSERT_TRUE(signalProgram(vorela.processId(), SIGTERM)) << "vorela had ended";
    ASSERT_TRUE(vorela.waitForFinished(20000));
    {
        fdn::UserDefaults defaults(fdn::Bundle::identifier());
        defaults.set(QStringLiteral("didFinishWithOnboarding"), true);
        ASSERT_TRUE(defaults.synchronize());
    }

    // 2. Mid-dictation: fn held over the phrase, another program's sound lowered, then killed.
    ASSERT_NO_FATAL_FAILURE(startSignedIn());
    QStringList audioBefore = sessionAudioFolders(dataHome());
    {
        OtherProgramSound other;
        ASSERT_TRUE(other.started()) << "the other program's stream never played";

        DictationTarget field;
        ASSERT_TRUE(field.start());
        DictationKeys keys;
        keys.holdFn();
        ASSERT_TRUE(fdn::testing::eventually(
            [&] {
            const QByteArray logs = ownLogs();
            return logs.contains("isCaptureLive flipped true") || logs.contains("isCaptureLiveAtStart=true");
            },
            15s))
            << "the recording never went live";
        ASSERT_NO_FATAL_FAILURE(speak());
        ASSERT_NO_FATAL_FAILURE(waitUntilSpoken());
        ASSERT_TRUE(other.becomesLowered()) << "the other program's sound was not lowered";
        ASSERT_EQ(Platform::duckJournals(duckJournalFolder()).size(), 1);
        ASSERT_TRUE(fdn::testing::eventually(
            [&] { return storedDictations(dataHome()).join(u',').contains(QStringLiteral("recording|")); }, 10s))
            << storedDictations(dataHome()).join(u'\n').toStdString();
        ASSERT_TRUE(
            fdn::testing::eventually([&] { return sessionAudioFolders(dataHome()).size() > audioBefore.size(); }, 10s))
            << "the phrase's audio never reached the disk";
        ASSERT_TRUE(fdn::testing::eventually([&] { return !savedChunkFiles(dataHome()).isEmpty(); }, 10s))
            << "the phrase's chunk never reached the row";
        audioBefore = sessionAudioFolders(dataHome());
        ASSERT_NO_FATAL_FAILURE(killVorela());
        keys.releaseFn();

        // The guardian child gave the sound back as it was and took its journal away.
        EXPECT_TRUE(other.becomesAsBefore()) << "the guardian did not give the sound back";
        EXPECT_TRUE(fdn::testing::eventually([&] { return Platform::duckJournals(duckJournalFolder()).isEmpty(); }))
            << "a duck journal is left";

        // The next start keeps the dictation, row and audio, offered for retry at once since its
        // speech was saved, and neither lowers nor changes the sound again.
        ASSERT_NO_FATAL_FAILURE(startSignedIn());
        EXPECT_TRUE(fdn::testing::eventually(
            [&] { return storedDictations(dataHome()).join(u',').contains(QStringLiteral("failed|")); }, 10s))
            << storedDictations(dataHome()).join(u'\n').toStdString();
        EXPECT_EQ(sessionAudioFolders(dataHome()), audioBefore);
        EXPECT_EQ(other.volume(), other.volumeBefore());
        EXPECT_TRUE(Platform::duckJournals(duckJournalFolder()).isEmpty());
    }

    // 3. Mid-reading: the user's clipboard with another program, the reading taken through a copy
    // (a page's selection is not the X primary selection), killed while it sounds.
    ChromiumPage page;
    ASSERT_TRUE(page.start(readSentence));
    ClipboardOwner copy;
    ASSERT_TRUE(copy.start());
    ASSERT_TRUE(takePrimaryElsewhere());
    ASSERT_TRUE(focusWindow(page.window())) << focusHolder();
    Keyboard keyboard;
    const Monitor::Clock::time_point pressed = keyboard.tapWithAlt(Shortcut::read);
    ASSERT_TRUE(monitor.waitForSound(pressed, 20s)) << "the page's selection was not read aloud";
    ASSERT_TRUE(copy.waitUntilTaken(1s)) << "the reading did not go through the copy";
    const QStringList readings = readingsOnceStored(dataHome(), 1);
    ASSERT_EQ(readings, QStringList{readSentence});
    ASSERT_NO_FATAL_FAILURE(killVorela());
    EXPECT_TRUE(fdn::testing::eventually([] { return !ClipboardOwner::firstDifferingTarget(); }, 3s))
        << "differing: " << ClipboardOwner::firstDifferingTarget().value_or("none");

    // The next start keeps the reading in the history, sounds nothing of it again, and the
    // clipboard is still the user's.
    ASSERT_TRUE(fdn::testing::eventually([&] { return monitor.silentFor(300ms); }, 10s));
    ASSERT_NO_FATAL_FAILURE(startSignedIn());
    const Monitor::Clock::time_point restarted = Monitor::Clock::now();
    EXPECT_FALSE(monitor.waitForSound(restarted, 3s)) << "the dead run's reading sounded again";
    EXPECT_EQ(listeningSessionTexts(dataHome()), readings);
    EXPECT_TRUE(copy.unchanged());

    // Everything the walk stored is the user's alone.
    EXPECT_FALSE(expectOwnerOnly(dataHome()).isEmpty()) << "no per-user database";

    ASSERT_TRUE(signalProgram(vorela.processId(), SIGTERM)) << "vorela had ended";
    ASSERT_TRUE(vorela.waitForFinished(20000));
    EXPECT_EQ(vorela.exitCode(), 0);
}

} // namespace
