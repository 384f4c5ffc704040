// The settings, account and Dictation pages of the real executable, reached as a user does: the
// tray item's menu opens the window and its pages, the pages are read over the accessibility bus
// as a screen reader sees them, and clicked with the pointer where the bus says each control is.
// One user, signed in at the identity stand-in, for the whole binary.

#include "accessible_vorela.h"

#include "Platform/Input/keyboard_input.h"

#include "Foundation/testing/window_manager.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>

#include <memory>

using namespace std::chrono_literals;
using Platform::Accessibility::testing::AccessibilityHost;
using Platform::Accessibility::testing::AccessibleNode;
using Platform::Accessibility::testing::AccessibleNodes;
using Platform::Accessibility::testing::describe;
using Platform::Accessibility::testing::RoleAndName;
using vorela::statusbar::testing::SniHostProbe;

namespace {

using vorela::e2e::button;
using vorela::e2e::checkBox;
using vorela::e2e::RunningVorela;

class SettingsEndToEnd : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { user = std::make_unique<vorela::e2e::SignedInUser>(); }
    static void TearDownTestSuite() { user.reset(); }
    void SetUp() override
    {
        ASSERT_TRUE(qEnvironmentVariableIsSet("VORELA_DESKTOP_RUN")) << "needs scripts/headless-desktop";
        ASSERT_TRUE(user->stored());
    }
    // A new watcher each time: the tray item of an earlier run has gone from the bus.
    std::unique_ptr<RunningVorela> launch()
    {
        host = std::make_unique<SniHostProbe>();
        EXPECT_TRUE(host->start(QStringLiteral(VORELA_SNI_WATCHER)));
        auto vorela = std::make_unique<RunningVorela>(*user, *host);
        EXPECT_TRUE(vorela->started()) << vorela->error();
        return vorela;
    }

    static std::unique_ptr<vorela::e2e::SignedInUser> user;
    std::unique_ptr<SniHostProbe> host;
};

std::unique_ptr<vorela::e2e::SignedInUser> SettingsEndToEnd::user;

TEST_F(SettingsEndToEnd, TheTraysEntriesShowTheSettingsPageAndBringTheWindowForward)
{
    const auto reveals = [] {
        return vorela::e2e::loggedMessages()
            .filter(QStringLiteral("showWindow: revealing existing window (wasVisible: true)"))
            .size();
    };
    auto vorela = launch();
    ASSERT_TRUE(vorela->started());
    ASSERT_TRUE(fdn::testing::waitUntil(
        [] { return vorela::e2e::logged(QStringLiteral("showWindow: creating main window")); }, 20s));
    // The earlier runs' lines stay in the log.
    const qsizetype before = reveals();
    ASSERT_TRUE(vorela->clickMenu(QStringLiteral("Settings…")));
    const std::vector<RoleAndName> settingsPage{
        {QStringLiteral("heading"), QStringLiteral("General")},
        {checkBox, QStringLiteral("Open Vorela at login")},
        {checkBox, QStringLiteral("Show in the tray")},
        {button, QStringLiteral("Icon only")},
        {button, QStringLiteral("Icon and play button")},
        {button, QStringLiteral("Icon, play button and speed")},
        {button, QStringLiteral("Icon, play button and words per minute")},
        {QStringLiteral("heading"), QStringLiteral("Data and privacy")},
        {checkBox, QStringLiteral("Privacy mode")},
        {checkBox, QStringLiteral("Help us improve")},
        {button, QStringLiteral("Check for updates")},
    };
    EXPECT_TRUE(vorela->shows(settingsPage));

    // "Open Vorela" brings the existing window forward (a reveal after the one of "Settings…"),
    // on the page it showed.
    ASSERT_TRUE(vorela->clickMenu(QStringLiteral("Open Vorela")));
    EXPECT_TRUE(fdn::testing::waitUntil([&] { return reveals() >= before + 2; }, 10s));
    EXPECT_TRUE(vorela->shows({{QStringLiteral("heading"), QStringLiteral("General")}}));
    EXPECT_TRUE(vorela->quit());
}

// Control-comma typed into the main window opens its settings page; the key goes to the
// window as typed, so the frontmost window must be ours, as a window manager makes it.
TEST_F(SettingsEndToEnd, ControlCommaOverTheMainWindowOpensTheSettingsPage)
{
    fdn::testing::WindowManager windowManager;
    ASSERT_TRUE(windowManager.start());
    const auto xdotool = [](const QStringList& arguments) {
        QProcess process;
        process.start(QStringLiteral("xdotool"), arguments);
        process.waitForFinished(5000);
        return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    };
    auto vorela = launch();
    ASSERT_TRUE(vorela->started());
    ASSERT_TRUE(fdn::testing::waitUntil(
        [] { return vorela::e2e::logged(QStringLiteral("showWindow: creating main window")); }, 20s));
    const QString pid = QString::number(vorela->processId());
    ASSERT_TRUE(fdn::testing::waitUntil(
        [&] {
        return xdotool({QStringLiteral("getactivewindow"), QStringLiteral("getwindowpid")}) == pid;
        },
        15s))
        << "the main window never became the active one";

    // Pressed one key at a time. The first key a new synthetic-input client sends went
    // unrecorded on this desktop, so a Shift tap comes first.
    using Platform::Input::KeyAction;
    const auto input = Platform::Input::makeX11KeyboardInput();
    constexpr Platform::Input::Keysym comma = 0x2c;
    constexpr Platform::Input::Keysym shiftLeft = 0xffe1;
    const auto press = [&](Platform::Input::Keysym key, bool down) {
        EXPECT_TRUE(QCoro::waitFor(input->perform({KeyAction::key(key, down)})));
        QThread::msleep(40);
    };
    press(shiftLeft, true);
    press(shiftLeft, false);
    QThread::msleep(200);
    press(Platform::Input::Keysyms::controlLeft, true);
    press(comma, true);
    press(comma, false);
    press(Platform::Input::Keysyms::controlLeft, false);
    EXPECT_TRUE(vorela->shows(
        {{QStringLiteral("heading"), QStringLiteral("General")}, {checkBox, QStringLiteral("Open Vorela at login")}}));
    EXPECT_TRUE(vorela->quit());
}

TEST_F(SettingsEndToEnd, OpenAtLoginWritesTheAutostartEntryAndAResetLinkReachesTheIdentityService)
{
    auto vorela = launch();
    ASSERT_TRUE(vorela->started());
    ASSERT_TRUE(vorela->clickMenu(QStringLiteral("Settings…")));
    const QDir autostart(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                         + QStringLiteral("/autostart"));
    const auto entries = [&] { return autostart.entryList({QStringLiteral("*.desktop")}, QDir::Files); };
    const auto enabledEntry = [&] {
        for (const QString& name : entries()) {
            QFile file(autostart.filePath(name));
            if (file.open(QIODevice::ReadOnly) && !file.readAll().contains("Hidden=true"))
                return true;
        }
        return false;
    };
    const QString openAtLogin = QStringLiteral("Open Vorela at login");
    ASSERT_TRUE(vorela->becomes(openAtLogin, false));
    EXPECT_FALSE(enabledEntry());
    ASSERT_TRUE(vorela->click(checkBox, openAtLogin));
    EXPECT_TRUE(vorela->becomes(openAtLogin, true));
    EXPECT_TRUE(fdn::testing::waitUntil(enabledEntry, 10s)) << autostart.path().toStdString();
    ASSERT_TRUE(vorela->click(checkBox, openAtLogin));
    EXPECT_TRUE(vorela->becomes(openAtLogin, false));
    EXPECT_TRUE(fdn::testing::waitUntil([&] { return !enabledEntry(); }, 10s));

    // A tray look with the play button draws another icon on the bus.
    const auto iconBytes = [&] {
        const auto icons = host->iconPixmaps();
        return icons.empty() ? QByteArray() : icons.front().argb;
    };
    const QByteArray before = iconBytes();
    ASSERT_FALSE(before.isEmpty());
    ASSERT_TRUE(vorela->click(button, QStringLiteral("Icon and play button")));
    EXPECT_TRUE(fdn::testing::waitUntil([&] { return iconBytes() != before; }, 10s));
    // A screen reader hears the four looks with the picked one checked.
    const QStringList looks{QStringLiteral("Icon only"), QStringLiteral("Icon and play button"),
                            QStringLiteral("Icon, play button and speed"),
                            QStringLiteral("Icon, play button and words per minute")};
    const auto checkedLooks = [&] {
        QStringList checked;
        for (const QString& look : looks) {
            const std::optional<AccessibleNode> found = vorela->node(button, look);
            if (found && found->isChecked())
                checked << look;
        }
        return checked;
    };
    EXPECT_TRUE(fdn::testing::waitUntil(
        [&] { return checkedLooks() == QStringList{QStringLiteral("Icon and play button")}; }, 10s))
        << checkedLooks().join(QStringLiteral(", ")).toStdString();
    // The two speed looks put the reading speed in the tooltip, as a rate or in words per minute.
    EXPECT_EQ(host->toolTipTitle(), QStringLiteral("Vorela"));
    const QString speedPrefix = QStringLiteral("Vorela \u2013 ");
    ASSERT_TRUE(vorela->click(button, QStringLiteral("Icon, play button and speed")));
    EXPECT_TRUE(fdn::testing::waitUntil(
        [&] {
        const QString tip = host->toolTipTitle();
        return tip.startsWith(speedPrefix) && tip.endsWith(QChar(0x00D7));
        },
        10s))
        << host->toolTipTitle().toStdString();
    ASSERT_TRUE(vorela->click(button, QStringLiteral("Icon, play button and words per minute")));
    EXPECT_TRUE(fdn::testing::waitUntil(
        [&] {
        const QString tip = host->toolTipTitle();
        return tip.startsWith(speedPrefix) && tip.endsWith(QStringLiteral(" WPM"));
        },
        10s))
        << host->toolTipTitle().toStdString();
    ASSERT_TRUE(vorela->click(button, QStringLiteral("Icon only")));
    EXPECT_TRUE(fdn::testing::waitUntil([&] { return iconBytes() == before; }, 10s));
    EXPECT_TRUE(fdn::testing::waitUntil([&] { return host->toolTipTitle() == QStringLiteral("Vorela"); }, 10s))
        << host->toolTipTitle().toStdString();

    ASSERT_TRUE(vorela->openPage(QStringLiteral("Account"), QStringLiteral("Account information")));
    const std::vector<RoleAndName> accountPage{
        {button, QStringLiteral("Send reset link")},
        {button, QStringLiteral("Log out")},
        {button, QStringLiteral("your account settings on the web")},
    };
    EXPECT_TRUE(vorela->shows(accountPage));
    ASSERT_TRUE(vorela->click(button, QStringLiteral("Send reset link")));
    EXPECT_TRUE(fdn::testing::waitUntil(
        [&] { return user->passwordResetsSentTo().contains(QStringLiteral("e2e@example.com")); }, 15s));
    EXPECT_TRUE(vorela->quit());
}

TEST_F(SettingsEndToEnd, TheDictationPagesSettingAndASpokenLanguageSurviveARestart)
{
    const QString soundEffects = QStringLiteral("Sound effects");
    bool wasOn = false;
    QString language;
    {
        auto vorela = launch();
        ASSERT_TRUE(vorela->started());
        ASSERT_TRUE(vorela->clickMenu(QStringLiteral("Open Vorela")));
        ASSERT_TRUE(vorela->openPage(QStringLiteral("Dictation"), QStringLiteral("Dictation")));
        // The hero shows the user's hold-to-dictate shortcut (the default here).
        const std::vector<RoleAndName> dictationPage{
            {QStringLiteral("label"), QStringLiteral("Right Ctrl")},
            {button, QStringLiteral("Dictionary")},
            {button, QStringLiteral("Test")},
            {checkBox, soundEffects},
            {checkBox, QStringLiteral("Copy dictated text to the clipboard")},
            {checkBox, QStringLiteral("Save history")},
            {button, QStringLiteral("Clear")},
            {button, QStringLiteral("Add")},
        };
        EXPECT_TRUE(vorela->shows(dictationPage));
        const AccessibleNodes nodes = vorela->waitFor(dictationPage);
        const std::optional<AccessibleNode> sound = vorela->node(checkBox, soundEffects);
        ASSERT_TRUE(sound);
        wasOn = sound->isChecked();
        ASSERT_TRUE(vorela->click(checkBox, soundEffects));
        ASSERT_TRUE(vorela->becomes(soundEffects, !wasOn));

        // A language of the picker's first screenful that has no chip yet (a rerun keeps the
        // user's data): its row, then its chip.
        for (const char* candidate : {"Spanish", "Italian", "Portuguese"}) {
            if (!Platform::Accessibility::testing::contains(nodes, QStringLiteral("label"),
                                                            QString::fromLatin1(candidate))) {
                language = QString::fromLatin1(candidate);
                break;
            }
        }
        ASSERT_FALSE(language.isEmpty()) << describe(nodes);
        ASSERT_TRUE(vorela->click(button, QStringLiteral("Add")));
        EXPECT_TRUE(vorela->node(QStringLiteral("text"), QStringLiteral("Search languages")));
        ASSERT_TRUE(vorela->click(button, language));
        EXPECT_TRUE(vorela->node(QStringLiteral("label"), language));
        // Escape closes the picker: no watch of the whole desktop takes it from our window.
        QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")});
        EXPECT_TRUE(fdn::testing::waitUntil(
            [&] {
            return !Platform::Accessibility::testing::contains(vorela->waitFor({{button, QStringLiteral("Add")}}),
                                                               QStringLiteral("text"),
                                                               QStringLiteral("Search languages"));
            },
            15s))
            << "Escape left the language picker open";
        EXPECT_TRUE(vorela->quit());
    }
    auto vorela = launch();
    ASSERT_TRUE(vorela->started());
    ASSERT_TRUE(vorela->clickMenu(QStringLiteral("Open Vorela")));
    ASSERT_TRUE(vorela->openPage(QStringLiteral("Dictation"), QStringLiteral("Dictation")));
    EXPECT_TRUE(vorela->becomes(soundEffects, !wasOn));
    EXPECT_TRUE(vorela->shows({{QStringLiteral("label"), language}}));
    EXPECT_TRUE(vorela->quit());
}

// Runs `statement` on every per-user database under `dataHome`; how many took it.
int executeInUserDatabases(const QString& dataHome, const QString& statement)
{
    int done = 0;
    QDirIterator files(dataHome, {QStringLiteral("app.db")}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(files.next().toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK
            && sqlite3_exec(db, statement.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK)
            ++done;
        sqlite3_close(db);
    }
    return done;
}

TEST_F(SettingsEndToEnd, TheDictationPagesHeroShowsTheTotalsOfTheUsersStoredDictations)
{
    QString dataHome;
    {
        // The first start makes the user's database.
        auto vorela = launch();
        ASSERT_TRUE(vorela->started());
        dataHome = vorela->dataHome();
        ASSERT_TRUE(vorela->clickMenu(QStringLiteral("Open Vorela")));
        EXPECT_TRUE(vorela->quit());
    }
    // Three dictations of the user: 250 words in 3 minutes, 120 in 1.5 and 50 in 0.5; 420 words
    // in 5 minutes is 84 a minute.
    const double now = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    QString rows = QStringLiteral("DELETE FROM dictation_stats;");
    const struct
    {
        int words;
        double seconds;
        double ago;
    } dictations[] = {{250, 180, 7200}, {120, 90, 3600}, {50, 30, 60}};
    const auto uuid = [] { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); };
    for (const auto& d : dictations)
        rows += QStringLiteral(
                    "INSERT INTO dictation_stats (id, session_id, word_count, duration_seconds, recorded_at) "
                    "VALUES ('%1', '%2', %3, %4, %5);")
                    .arg(uuid(), uuid())
                    .arg(d.words)
                    .arg(d.seconds, 0, 'f', 1)
                    .arg(now - d.ago, 0, 'f', 3);
    ASSERT_EQ(executeInUserDatabases(dataHome, rows), 1);

    auto vorela = launch();
    ASSERT_TRUE(vorela->started());
    ASSERT_TRUE(vorela->clickMenu(QStringLiteral("Open Vorela")));
    ASSERT_TRUE(vorela->openPage(QStringLiteral("Dictation"), QStringLiteral("Dictation")));
    EXPECT_TRUE(vorela->shows({
        {QStringLiteral("label"), QStringLiteral("420 Words dictated")},
        {QStringLiteral("label"), QStringLiteral("5m Time dictating")},
        {QStringLiteral("label"), QStringLiteral("84 Words per minute")},
    }));
    EXPECT_TRUE(vorela->quit());
}

// Picks `path` in the Dictionary page's import: the header's button, the file dialog's name
// field typed as a user does, then the confirmation's button.
::testing::AssertionResult importThroughDialog(RunningVorela& vorela, const QString& path)
{
    if (!vorela.click(button, QStringLiteral("Import CSV")))
        return ::testing::AssertionFailure() << "no import button\n" << describe(vorela.waitFor({}));
    // The dialog opens with the focus in its file name field.
    if (!vorela.shows({{QStringLiteral("label"), QStringLiteral("File name:")}}))
        return ::testing::AssertionFailure() << "no file dialog";
    QTest::qWait(500);
    QProcess::execute(QStringLiteral("xdotool"),
                      {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), path});
    QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Return")});
    const QString title = QStringLiteral("Import words from \u201c%1\u201d?").arg(QFileInfo(path).fileName());
    if (!vorela.node(QStringLiteral("label"), title))
        return ::testing::AssertionFailure() << "no confirmation " << title.toStdString() << "\n"
                                             << describe(vorela.waitFor({}));
    if (!vorela.clickLast(button, QStringLiteral("Import CSV")))
        return ::testing::AssertionFailure() << "no confirming button";
    return ::testing::AssertionSuccess();
}

TEST_F(SettingsEndToEnd, ACsvImportedOnTheDictionaryPageListsItsWordsAfterARestartAndRefusedFilesSayWhy)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString longWord = QStringLiteral("pneumonoultramicroscopicsilicovolcanoconiosis");
    {
        QFile csv(folder.filePath(QStringLiteral("words.csv")));
        ASSERT_TRUE(csv.open(QIODevice::WriteOnly));
        csv.write(QStringLiteral("Stellaria,\r\nkubectl,Kubernetes control\r\n\"Smith, Jane\",Jane Smith\r\n%1\r\n")
                      .arg(longWord)
                      .toUtf8());
    }
    // A named pipe that looks like a CSV file, and a file over the 4 MiB bound.
    const QString pipe = folder.filePath(QStringLiteral("pipe.csv"));
    ASSERT_EQ(::mkfifo(pipe.toLocal8Bit().constData(), 0600), 0);
    {
        QFile huge(folder.filePath(QStringLiteral("huge.csv")));
        ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
        const QByteArray line = QByteArray("word,replacement\n");
        for (qint64 written = 0; written < 5 * 1024 * 1024; written += line.size())
            huge.write(line);
    }
    const std::vector<RoleAndName> imported{
        {QStringLiteral("label"), QStringLiteral("Stellaria")},
        {QStringLiteral("label"), QStringLiteral("kubectl")},
        {QStringLiteral("label"), QStringLiteral("Kubernetes control")},
        {QStringLiteral("label"), QStringLiteral("Smith, Jane")},
        {QStringLiteral("label"), QStringLiteral("Jane Smith")},
        {QStringLiteral("label"), longWord},
    };
    {
        auto vorela = launch();
        ASSERT_TRUE(vorela->started());
        // The suite's user keeps its data between runs: an empty dictionary to import into.
        executeInUserDatabases(vorela->dataHome(), QStringLiteral("DELETE FROM dictation_dictionary_entries;"));
        ASSERT_TRUE(vorela->quit());
    }
    {
        auto vorela = launch();
        ASSERT_TRUE(vorela->started());
        ASSERT_TRUE(vorela->clickMenu(QStringLiteral("Open Vorela")));
        ASSERT_TRUE(vorela->openPage(QStringLiteral("Dictionary"), QStringLiteral("Dictionary")));
        ASSERT_TRUE(importThroughDialog(*vorela, folder.filePath(QStringLiteral("words.csv"))));
        EXPECT_TRUE(vorela->shows(imported));

        const struct
        {
            QString file;
            QString alert;
        } refused[] = {
            {pipe, QStringLiteral("The words could not be imported. Your dictionary is unchanged.")},
            {folder.filePath(QStringLiteral("huge.csv")),
             QStringLiteral("The file is too large to import: at most 4 MB and 10,000 rows.")},
        };
        for (const auto& r : refused) {
            ASSERT_TRUE(importThroughDialog(*vorela, r.file));
            EXPECT_TRUE(vorela->shows({{QStringLiteral("label"), r.alert}})) << r.file.toStdString();
            ASSERT_TRUE(vorela->clickLast(button, QStringLiteral("OK")));
        }
        EXPECT_TRUE(vorela->quit());
    }
    auto vorela = launch();
    ASSERT_TRUE(vorela->started());
    ASSERT_TRUE(vorela->clickMenu(QStringLiteral("Open Vorela")));
    ASSERT_TRUE(vorela->openPage(QStringLiteral("Dictionary"), QStringLiteral("Dictionary")));
    EXPECT_TRUE(vorela->shows(imported));
    EXPECT_TRUE(vorela->quit());
}

// The level bars' lit share: bright blue pixels over all (the unlit bars are grey).
double litShare(const QImage& bars)
{
    if (bars.isNull())
        return -1;
    qsizetype lit = 0;
    for (int y = 0; y < bars.height(); ++y)
        for (int x = 0; x < bars.width(); ++x) {
            const QColor pixel = bars.pixelColor(x, y);
            if (pixel.blue() > 150 && pixel.blue() > pixel.red() + 60)
                ++lit;
        }
    return double(lit) / double(qsizetype(bars.width()) * bars.height());
}

TEST_F(SettingsEndToEnd, TheMicrophoneCheckShowsTheTestMicrophonesLevelWhileSpeechPlays)
{
    // Speech for the test microphone, which hears the test sink.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString speech = folder.filePath(QStringLiteral("speech.wav"));
    ASSERT_EQ(
        QProcess::execute(QStringLiteral("flite"),
                          {QStringLiteral("-t"),
                           QStringLiteral("The quick brown fox jumps over the lazy dog, again and again, while the "
                                          "microphone check listens."),
                           QStringLiteral("-o"), speech}),
        0);

    auto vorela = launch();
    ASSERT_TRUE(vorela->started());
    ASSERT_TRUE(vorela->clickMenu(QStringLiteral("Open Vorela")));
    ASSERT_TRUE(vorela->openPage(QStringLiteral("Dictation"), QStringLiteral("Dictation")));
    ASSERT_TRUE(vorela->click(button, QStringLiteral("Test")));
    const std::optional<AccessibleNode> bars = vorela->node(QStringLiteral("progress bar"),
                                                            QStringLiteral("Say something to test your microphone"));
    ASSERT_TRUE(bars) << describe(vorela->waitFor({}));
    // Silence lights nothing.
    QTest::qWait(1000);
    EXPECT_EQ(litShare(vorela->picture(*bars)), 0.0);

    QProcess player;
    player.start(QStringLiteral("paplay"), {QStringLiteral("--device=testsink"), speech});
    ASSERT_TRUE(player.waitForStarted(5000));
    double loudest = 0;
    fdn::testing::waitUntil(
        [&] {
        loudest = std::max(loudest, litShare(vorela->picture(*bars)));
        return loudest > 0.05;
        },
        10s);
    player.waitForFinished(20000);
    EXPECT_GT(loudest, 0.05) << "the bars stayed dark while speech played";
    EXPECT_TRUE(vorela->quit());
}

} // namespace
