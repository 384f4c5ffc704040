// Every control of the main window that offers a screen reader's Press, pressed over the
// accessibility bus on each page, and what it did checked: a table keyed by the control's name
// says what each Press shows or changes, and a control the table does not know fails the walk, so
// a Press that does nothing cannot hide in a page nobody pressed through.
#include "accessible_vorela.h"
#include "e2e_support.h"
#include "flag_service.h"

#include "Database/app_database_schema.h"
#include "Database/testing/seeded_sessions.h"
#include "DatabaseKit/database_configuration.h"
#include "DatabaseKit/sqlite_database_manager.h"
#include "StatusBar/tests/sni_host_probe.h"

#include "Foundation/testing/window_manager.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace vorela::e2e {
namespace {

using namespace std::chrono_literals;

constexpr uint enabledBit = 1u << 8;
constexpr uint showingBit = 1u << 25;

bool has(const a11y::AccessibleNode& node, uint bit)
{
    return !node.states.isEmpty() && (node.states.value(0) & bit) != 0;
}

std::string line(const a11y::AccessibleNode& node)
{
    return node.roleName.toStdString() + " / \"" + node.name.toStdString() + "\"";
}

const QString heading = QStringLiteral("heading");

const QString label = QStringLiteral("label");
const QString comboBox = QStringLiteral("combo box");
const QString menuItem = QStringLiteral("menu item");
const QString dialog = QStringLiteral("dialog");

// Roles a screen reader may press; others are not asked for their actions (a walk asks each node).
bool mayPress(const QString& roleName)
{
    static const QStringList roles = {button,
                                      checkBox,
                                      comboBox,
                                      menuItem,
                                      QStringLiteral("toggle button"),
                                      QStringLiteral("radio button"),
                                      QStringLiteral("link"),
                                      QStringLiteral("page tab"),
                                      QStringLiteral("list item"),
                                      QStringLiteral("check menu item"),
                                      QStringLiteral("radio menu item")};
    return roles.contains(roleName);
}

// What a Press does, as the bus (or the desktop) shows it afterwards.
enum class Effect {
    // `node` shows; `back` closes it again.
    shows,
    // The control goes (a card dismissed, a shortcut cleared).
    hides,
    // The check box's state flips; a second Press flips it back.
    flips,
    // The button reports itself checked (one of a group of choices).
    checks,
    // The desktop is asked to open an address (a web page, a mail to write).
    opensLink,
    // The log gets a line with `node.second` in it.
    logs,
    // The clipboard holds `node.second`.
    copies,
};

// How what a Press opened is closed again: not at all (a page, a change the next row undoes), by
// a Press on the control that closes it, or on the pressed control itself (a combo box's list).
enum class Back { none, press, pressAgain, escape };

struct Expected
{
    Effect effect;
    a11y::RoleAndName node;
    Back back = Back::none;
    a11y::RoleAndName closer;
};

struct Control
{
    a11y::AccessibleNode node;
    // The name of the window it is in.
    QString window;
};

// Keyed by role name and accessible name.
using Table = std::map<std::pair<QString, QString>, Expected>;
// A page's own controls, pressed in this order.
using Rows = std::vector<std::pair<std::pair<QString, QString>, Expected>>;

Expected shows(const QString& role, const QString& name)
{
    return {Effect::shows, {role, name}, Back::none, {}};
}
// Shows the node, closed by a Press on the button `closer`.
Expected opens(const QString& role, const QString& name, const QString& closer)
{
    return {Effect::shows, {role, name}, Back::press, {button, closer}};
}
// A combo box's list, with a choice in it.
Expected list(const QString& role, const QString& choice)
{
    return {Effect::shows, {role, choice}, Back::pressAgain, {}};
}
const Expected hides{Effect::hides, {}, Back::none, {}};
const Expected flips{Effect::flips, {}, Back::none, {}};
const Expected checks{Effect::checks, {}, Back::none, {}};
const Expected opensLink{Effect::opensLink, {}, Back::none, {}};
// A menu with `item` in it, closed by Escape.
Expected menu(const QString& item)
{
    return {Effect::shows, {menuItem, item}, Back::escape, {}};
}
Expected copies(const QString& text)
{
    return {Effect::copies, {{}, text}, Back::none, {}};
}

const QString pillWindow = QStringLiteral("Dictation");
const QString cancelDictation = QStringLiteral("Cancel dictation");

// In every page: the sidebar's rows, and the dictation pill's own window.
Table everyPage()
{
    return {
        {{button, QStringLiteral("Home")}, shows(heading, QStringLiteral("Home"))},
        {{button, QStringLiteral("Dictation")}, shows(heading, QStringLiteral("Dictation"))},
        {{button, QStringLiteral("Text to Speech")}, shows(heading, QStringLiteral("Text to Speech"))},
        {{button, QStringLiteral("Shortcuts")}, shows(heading, QStringLiteral("Shortcuts"))},
        {{button, QStringLiteral("Dictionary")}, shows(heading, QStringLiteral("Dictionary"))},
        {{button, QStringLiteral("Settings")}, shows(heading, QStringLiteral("General"))},
        {{button, QStringLiteral("Account")}, shows(heading, QStringLiteral("Account information"))},
        {{button, QStringLiteral("Help")}, opens(dialog, QStringLiteral("Help"), QStringLiteral("Done"))},
        {{button, QStringLiteral("Grammar Polish")}, shows(heading, QStringLiteral("Grammar Polish"))},
        // The card that announces grammar polish, over any page once it is due.
        {{button, QStringLiteral("Dismiss")}, hides},
        {{button, QStringLiteral("Close")}, hides},
        {{button, QStringLiteral("Try it out")}, hides},
    };
}

// The pill's capsule starts a dictation, which its Cancel ends.
const Expected pillPress = opens(button, cancelDictation, cancelDictation);

struct Page
{
    const char* name;
    // The sidebar row that opens it and the heading it shows.
    QString row;
    QString heading;
    Rows controls;
    // A history of a few sessions on Home, made before the program starts.
    bool withHistory = false;
    // The flag service answering, grammar polish on.
    bool withPolish = false;
    // Every one of `controls` must be there to press (none only shown under the pointer).
    bool everyControlPressed = false;
};

void PrintTo(const Page& value, std::ostream* out)
{
    *out << value.name;
}

const QString pressShortcut = QStringLiteral("Press shortcut…");

// Home's cards, which the help dialog opens over.
const Rows homeCards = {
    {{button, QStringLiteral("Hold to dictate Right Ctrl")},
     opens(dialog, QStringLiteral("Try dictation"), QStringLiteral("Close"))},
    {{button, QStringLiteral("Select text and press Alt A")},
     opens(dialog, QStringLiteral("Try listening"), QStringLiteral("Close"))},
};

Rows withHomeCards(Rows rows)
{
    rows.insert(rows.end(), homeCards.begin(), homeCards.end());
    return rows;
}

// Home over a short history: a reading's row and dictations' rows, each with the same text.
Rows historyRows()
{
    const QString text = testing::seededSessionText();
    Rows rows = homeCards;
    for (const auto& row : Rows{
             {{button, QStringLiteral("Copy text")}, copies(text)},
             // The first row's menu, a reading's or a dictation's: both have Settings.
             {{button, QStringLiteral("More actions")}, menu(QStringLiteral("Settings"))},
             {{button, QStringLiteral("Report issue")}, shows(heading, QStringLiteral("Report a problem"))},
             {{button, QStringLiteral("Play again")}, opens(button, QStringLiteral("Pause"), QStringLiteral("Pause"))},
         })
        rows.push_back(row);
    return rows;
}

std::vector<Page> pages()
{
    return {
        {"Home", QStringLiteral("Home"), QStringLiteral("Home"), homeCards},
        {"HomeWithHistory", QStringLiteral("Home"), QStringLiteral("Home"), historyRows(), true, false, true},
        {"GrammarPolish",
         QStringLiteral("Grammar Polish"),
         QStringLiteral("Grammar Polish"),
         {
             // The announcement of grammar polish covers the window first: an overlay at a time.
             {{button, QStringLiteral("Dismiss")}, hides},
             {{button, QStringLiteral("See how it works")},
              opens(dialog, QStringLiteral("How grammar polish works"), QStringLiteral("Close"))},
             {{button, QStringLiteral("Pause")}, menu(QStringLiteral("For 1 hour"))},
             {{checkBox, QStringLiteral("Show on hover")}, flips},
             // Last: off, it disables the rows above until the second press turns it on again.
             {{checkBox, QStringLiteral("Grammar polish")}, flips},
         },
         false,
         true,
         true},
        {"Dictation",
         QStringLiteral("Dictation"),
         QStringLiteral("Dictation"),
         {
             {{comboBox, QStringLiteral("Automatic (TestMic)")}, list(label, QStringLiteral("TestMic"))},
             {{button, QStringLiteral("Test")},
              opens(dialog, QStringLiteral("Say something to test your microphone"), QStringLiteral("Done"))},
             {{button, QStringLiteral("Add")}, shows(button, QStringLiteral("Arabic"))},
             {{comboBox, QStringLiteral("Show always")}, list(label, QStringLiteral("Don't show"))},
             {{checkBox, QStringLiteral("Sound effects")}, flips},
             {{checkBox, QStringLiteral("Copy dictated text to the clipboard")}, flips},
             {{checkBox, QStringLiteral("Save history")}, flips},
             // Enabled once a dictation is kept (the pill's, pressed in another page's walk).
             {{button, QStringLiteral("Clear")},
              opens(dialog, QStringLiteral("Clear dictation history?"), QStringLiteral("Cancel"))},
         }},
        {"TextToSpeech",
         QStringLiteral("Text to Speech"),
         QStringLiteral("Text to Speech"),
         {
             {{button, QStringLiteral("Your library")}, opensLink},
             {{comboBox, QStringLiteral("Default voice")},
              list(QStringLiteral("text"), QStringLiteral("Search voices"))},
             {{comboBox, QStringLiteral("1×")}, list(menuItem, QStringLiteral("2×"))},
             {{comboBox, QStringLiteral("Speech engine")}, list(menuItem, QStringLiteral("On this computer"))},
             {{checkBox, QStringLiteral("Queue selected text")}, flips},
             {{checkBox, QStringLiteral("Show the mini player")}, flips},
             {{checkBox, QStringLiteral("Show subtitles")}, flips},
             {{checkBox, QStringLiteral("Hide the mini player automatically")}, flips},
         }},
        {"Shortcuts",
         QStringLiteral("Shortcuts"),
         QStringLiteral("Shortcuts"),
         {
             {{button, QStringLiteral("Right Ctrl")}, shows(button, pressShortcut)},
             {{button, QStringLiteral("Right Ctrl Space")}, shows(button, pressShortcut)},
             {{button, QStringLiteral("Ctrl Super V")}, shows(button, pressShortcut)},
             {{button, QStringLiteral("Alt A")}, shows(button, pressShortcut)},
             {{button, QStringLiteral("Change")}, shows(button, pressShortcut)},
             {{button, QStringLiteral("Alt Q")}, shows(button, pressShortcut)},
             {{button, QStringLiteral("Clear")}, hides},
             {{button, QStringLiteral("Reset to defaults")}, shows(button, QStringLiteral("Alt A"))},
             {{button, QStringLiteral("More shortcuts")}, shows(button, QStringLiteral("Alt X"))},
         }},
        {"Dictionary",
         QStringLiteral("Dictionary"),
         QStringLiteral("Dictionary"),
         {
             {{button, QStringLiteral("Import CSV")},
              opens(button, QStringLiteral("Parent Directory"), QStringLiteral("Cancel"))},
             {{checkBox, QStringLiteral("Replace")}, flips},
         }},
        {"Settings",
         QStringLiteral("Settings"),
         QStringLiteral("General"),
         {
             {{checkBox, QStringLiteral("Open Vorela at login")}, flips},
             {{checkBox, QStringLiteral("Show in the tray")}, flips},
             {{button, QStringLiteral("Icon and play button")}, checks},
             {{button, QStringLiteral("Icon, play button and speed")}, checks},
             {{button, QStringLiteral("Icon, play button and words per minute")}, checks},
             {{button, QStringLiteral("Icon only")}, checks},
             {{checkBox, QStringLiteral("Privacy mode")}, flips},
             {{checkBox, QStringLiteral("Help us improve")}, flips},
             {{button, QStringLiteral("Check for updates")},
              {Effect::logs, {{}, QStringLiteral("app.update.check")}, Back::none, {}}},
         }},
        {"Help", QStringLiteral("Help"), QStringLiteral("Help"),
         withHomeCards({
             {{button, QStringLiteral("Help centre")}, opensLink},
             {{button, QStringLiteral("Email support")}, opensLink},
             {{button, QStringLiteral("Report a problem")}, shows(heading, QStringLiteral("Report a problem"))},
             {{button, QStringLiteral("Done")}, hides},
         })},
        {"Account",
         QStringLiteral("Account"),
         QStringLiteral("Account information"),
         {
             {{button, QStringLiteral("Send reset link")},
              shows(label, QStringLiteral("Reset link sent — check your e-mail"))},
             {{button, QStringLiteral("your account settings on the web")}, opensLink},
             {{button, QStringLiteral("Log out")},
              opens(dialog, QStringLiteral("Log out of Vorela?"), QStringLiteral("Cancel"))},
         }},
    };
}

// A few finished sessions in the user's database, made by the application's own migrations.
void seedHistory(const QString& uid)
{
    auto database = std::make_shared<DatabaseKit::SQLiteDatabaseManager>();
    fdn::testing::runTask(database->openDatabase(DatabaseKit::DatabaseConfiguration::perUser(
                              appDatabaseName(), uid, appRecordTypes(), appMigrations())),
                          {60s});
    // Five sessions a few days apart, the last of them a reading a day ago; the first one failed.
    const double start = double(QDateTime::currentSecsSinceEpoch() - 23 * 24 * 3600);
    fdn::testing::runTask(database->writeInTransaction([start](DatabaseKit::SQLiteWriteContext& context) {
        testing::insertSeededSessions(context, 5, start);
    }),
                          {60s});
}

// The set of appeared nodes, for a failure's message.
QSet<QString> showing(const a11y::AccessibleNodes& nodes)
{
    QSet<QString> found;
    for (const a11y::AccessibleNode& node : nodes)
        if (has(node, showingBit))
            found.insert(node.roleName + QStringLiteral(" / ") + node.name);
    return found;
}

std::string appeared(const QSet<QString>& before, const QSet<QString>& after)
{
    std::string text;
    for (const QString& node : after - before)
        text += "  + " + node.toStdString() + "\n";
    for (const QString& node : before - after)
        text += "  - " + node.toStdString() + "\n";
    return text.empty() ? "  (no change)\n" : text;
}

// The lines of the program's standard error where its accessibility bridge was asked about an
// object it no longer has.
QByteArrayList staleQuestions(const QByteArray& output)
{
    QByteArrayList lines;
    for (const QByteArray& line : output.split('\n'))
        if (line.contains("Accessible invalid"))
            lines.append(line);
    return lines;
}

class PressWalkEndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(qEnvironmentVariableIsSet("VORELA_DESKTOP_RUN")) << "needs scripts/headless-desktop";
        ASSERT_TRUE(user.stored());
        ASSERT_TRUE(a11y::setAccessibilityEnabled(true));
        ASSERT_TRUE(windowManager.start());
        ASSERT_TRUE(host.start(QStringLiteral(VORELA_SNI_WATCHER)));
        // The desktop's opener of web addresses, first on the program's path: it writes down what
        // it was asked to open.
        ASSERT_TRUE(bin.isValid());
        opened = bin.filePath(QStringLiteral("opened"));
        QFile opener(bin.filePath(QStringLiteral("xdg-open")));
        ASSERT_TRUE(opener.open(QIODevice::WriteOnly));
        opener.write("#!/bin/sh\necho \"$@\" >>\"" + opened.toUtf8() + "\"\n");
        opener.close();
        opener.setPermissions(opener.permissions() | QFileDevice::ExeOwner);
        path = qgetenv("PATH");
        qputenv("PATH", bin.path().toUtf8() + ':' + path);
        // The program's working folder, where its file dialog opens: one of our own that nothing
        // writes to, not the build's, whose list changes (and is made again) under a walk.
        ASSERT_TRUE(workFolder.isValid());
        startFolder = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(workFolder.path()));
    }
    void TearDown() override
    {
        qputenv("PATH", path);
        QDir::setCurrent(startFolder);
    }

    // The showing, enabled controls of the application that offer Press, with their window;
    // `withoutPress` gets the buttons, check boxes and combo boxes that offer none.
    std::vector<Control> pressable(RunningVorela& vorela, std::string* withoutPress = nullptr)
    {
        static const QStringList clickable = {button, checkBox, comboBox};
        std::vector<Control> found;
        QString window;
        for (const a11y::AccessibleNode& node : vorela.walk()) {
            if (node.depth == 1)
                window = node.name;
            if (!mayPress(node.roleName) || !has(node, showingBit) || !has(node, enabledBit))
                continue;
            const std::optional<QStringList> actions = vorela.actions(node);
            if (actions && actions->contains(QStringLiteral("Press")))
                found.push_back({node, window});
            else if (withoutPress && clickable.contains(node.roleName))
                *withoutPress += "  " + line(node) + "\n";
        }
        return found;
    }

    // The dialog window of its own (the file dialog) that holds the showing node of that role and
    // name; none when the node is in the main window or a panel.
    std::optional<a11y::AccessibleRef> dialogWindowOf(RunningVorela& vorela, const a11y::RoleAndName& wanted)
    {
        std::optional<a11y::AccessibleNode> window;
        std::optional<a11y::AccessibleRef> holder;
        for (const a11y::AccessibleNode& node : vorela.walk()) {
            if (node.depth == 1)
                window = node;
            if (window && node.roleName == wanted.first && node.name == wanted.second && has(node, showingBit))
                holder = window->roleName == dialog ? std::optional(window->object) : std::nullopt;
        }
        return holder;
    }
    // Until the application lists `frame` no more; whether it went. Its tree is torn down after
    // its window closed: a walk meanwhile asks its controls as they go.
    bool frameGone(RunningVorela& vorela, const a11y::AccessibleRef& frame)
    {
        return fdn::testing::waitUntil(
            [&] {
            const std::optional<QList<a11y::AccessibleRef>> frames = vorela.frames();
            return frames && std::none_of(frames->begin(), frames->end(), [&](const a11y::AccessibleRef& listed) {
                       return listed.service == frame.service && listed.path == frame.path;
                   });
            },
            20s);
    }

    // The showing node of that role and name, the last of the walk: of two alike, the one a
    // dialog shows over the page.
    std::optional<a11y::AccessibleNode> showingNode(RunningVorela& vorela, const a11y::RoleAndName& wanted)
    {
        std::optional<a11y::AccessibleNode> found;
        for (const a11y::AccessibleNode& node : vorela.walk())
            if (node.roleName == wanted.first && node.name == wanted.second && has(node, showingBit))
                found = node;
        return found;
    }
    bool showsNow(RunningVorela& vorela, const a11y::RoleAndName& wanted, bool shown = true)
    {
        return fdn::testing::waitUntil([&] { return showingNode(vorela, wanted).has_value() == shown; }, 20s);
    }
    // The control as the walk finds it now, in its window.
    std::optional<a11y::AccessibleNode> current(RunningVorela& vorela, const Control& control)
    {
        for (const Control& found : pressable(vorela))
            if (found.window == control.window && found.node.roleName == control.node.roleName
                && found.node.name == control.node.name)
                return found.node;
        return std::nullopt;
    }
    bool openPage(RunningVorela& vorela, const Page& page)
    {
        const std::optional<a11y::AccessibleNode> row = vorela.node(button, page.row);
        return row && vorela.press(*row) && showsNow(vorela, {heading, page.heading});
    }

    // Presses the control and checks what the table says it does, then undoes it.
    void pressAndCheck(RunningVorela& vorela, const Control& control, const Expected& expected)
    {
        const std::optional<a11y::AccessibleNode> node = current(vorela, control);
        ASSERT_TRUE(node) << "gone before its press";
        const QSet<QString> before = showing(vorela.walk());
        const int logged = vorela.logs().count(expected.node.second.toUtf8());
        QFile::remove(opened);
        ASSERT_TRUE(vorela.press(*node)) << vorela.error();
        bool happened = false;
        switch (expected.effect) {
        case Effect::shows:
            happened = showsNow(vorela, expected.node);
            break;
        case Effect::hides:
            happened = fdn::testing::waitUntil([&] { return !current(vorela, control); }, 10s);
            break;
        case Effect::flips:
        case Effect::checks:
            happened = fdn::testing::waitUntil(
                [&] {
                const std::optional<a11y::AccessibleNode> now = current(vorela, control);
                return now && now->isChecked() == (expected.effect == Effect::checks || !node->isChecked());
                },
                10s);
            break;
        case Effect::opensLink:
            happened = fdn::testing::waitUntil(
                [&] {
                QFile file(opened);
                return file.open(QIODevice::ReadOnly) && file.size() > 0;
                },
                10s);
            break;
        case Effect::logs:
            happened = fdn::testing::waitUntil(
                [&] { return vorela.logs().count(expected.node.second.toUtf8()) > logged; }, 10s);
            break;
        case Effect::copies:
            happened = fdn::testing::waitUntil([&] { return clipboardText() == expected.node.second; }, 10s);
            break;
        }
        EXPECT_TRUE(happened) << "the Press did not do what it should; after it:\n"
                              << appeared(before, showing(vorela.walk()));
        if (!happened)
            return;
        if (expected.effect == Effect::flips) {
            const std::optional<a11y::AccessibleNode> now = current(vorela, control);
            ASSERT_TRUE(now && vorela.press(*now));
            EXPECT_TRUE(fdn::testing::waitUntil(
                [&] {
                const std::optional<a11y::AccessibleNode> again = current(vorela, control);
                return again && again->isChecked() == node->isChecked();
                },
                10s))
                << "a second Press did not flip it back";
        } else if (expected.back == Back::escape) {
            QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")});
            EXPECT_TRUE(showsNow(vorela, expected.node, false)) << "Escape did not close it";
        } else if (expected.back != Back::none) {
            const std::optional<a11y::AccessibleNode> closer = expected.back == Back::pressAgain
                ? current(vorela, control)
                : showingNode(vorela, expected.closer);
            ASSERT_TRUE(closer) << "nothing to close it with; after the Press:\n"
                                << appeared(before, showing(vorela.walk()));
            const std::optional<a11y::AccessibleRef> window = expected.back == Back::press
                ? dialogWindowOf(vorela, expected.closer)
                : std::nullopt;
            ASSERT_TRUE(vorela.press(*closer)) << vorela.error();
            if (window) {
                EXPECT_TRUE(frameGone(vorela, *window)) << "its window stayed";
            }
            EXPECT_TRUE(showsNow(vorela, expected.node, false)) << "it did not close again";
        }
    }

    fdn::testing::WindowManager windowManager;
    SignedInUser user;
    statusbar::testing::SniHostProbe host;
    QTemporaryDir bin;
    QString opened;
    QByteArray path;
    QTemporaryDir workFolder;
    QString startFolder;
};

class PagePressWalk : public PressWalkEndToEnd, public ::testing::WithParamInterface<Page>
{
};

// Every control the page shows with a Press is in the table, and each Press does what the
// table says.
TEST_P(PagePressWalk, EveryPressDoesWhatTheTableSays)
{
    const Page& page = GetParam();
    if (page.withHistory) {
        ASSERT_NO_FATAL_FAILURE(seedHistory(user.uid()));
    }
    std::optional<ReachableFlagService> flags;
    if (page.withPolish) {
        flags.emplace();
        ASSERT_TRUE(flags->reachable()) << "the flag service's port is taken";
    }
    // The pointer away from the windows: a control shown only under it is no screen reader's.
    QProcess::execute(QStringLiteral("xdotool"),
                      {QStringLiteral("mousemove"), QStringLiteral("0"), QStringLiteral("0")});
    RunningVorela vorela(user, host);
    ASSERT_TRUE(vorela.started()) << vorela.error();
    ASSERT_TRUE(vorela.clickMenu(QStringLiteral("Open Vorela")));
    ASSERT_TRUE(vorela.shows({{heading, QStringLiteral("Home")}}));
    ASSERT_TRUE(openPage(vorela, page));

    Table table = everyPage();
    for (const auto& [key, expected] : page.controls)
        table.insert_or_assign(key, expected);
    const auto ownControl = [&page](const Control& control) {
        return control.window != pillWindow
            && std::any_of(page.controls.begin(), page.controls.end(), [&](const auto& row) {
                   return row.first == std::pair{control.node.roleName, control.node.name};
               });
    };
    std::string withoutPress;
    const std::vector<Control> controls = pressable(vorela, &withoutPress);
    EXPECT_TRUE(withoutPress.empty()) << "controls a screen reader cannot press:\n" << withoutPress;
    std::string unknown;
    for (const Control& control : controls) {
        const std::pair<QString, QString> key{control.node.roleName, control.node.name};
        if (!table.count(key) && !(control.window == pillWindow && control.node.name == pillWindow))
            unknown += "  " + line(control.node) + " in window \"" + control.window.toStdString() + "\"\n";
    }
    EXPECT_TRUE(unknown.empty()) << "controls that offer Press with no effect in the table:\n" << unknown;
    // Each of the page's own controls in the table's order, then the sidebar's and the pill's.
    std::vector<Control> order;
    for (const auto& [key, expected] : page.controls)
        for (const Control& control : controls)
            if (ownControl(control) && std::pair{control.node.roleName, control.node.name} == key)
                order.push_back(control);
    for (const Control& control : controls)
        if (!ownControl(control))
            order.push_back(control);
    if (page.everyControlPressed) {
        for (const auto& [key, expected] : page.controls) {
            EXPECT_TRUE(std::any_of(
                order.begin(), order.end(),
                [&](const Control& control) {
                return std::pair{control.node.roleName, control.node.name} == key;
                }))
                << "no " << key.first.toStdString() << " \"" << key.second.toStdString()
                << "\" to press: only under the pointer, or disabled";
        }
    }
    std::set<std::string> pressed;
    bool somethingWent = false;
    for (const Control& control : order) {
        const std::string id = control.window.toStdString() + "/" + line(control.node);
        if (!pressed.insert(id).second)
            continue;
        SCOPED_TRACE(id);
        ASSERT_TRUE(openPage(vorela, page));
        const bool pill = control.window == pillWindow && control.node.name == pillWindow;
        const auto row = table.find({control.node.roleName, control.node.name});
        if (!pill && row == table.end())
            continue;
        // The announcement card's buttons: the first one pressed takes the others with the card.
        if (somethingWent && !current(vorela, control))
            continue;
        ASSERT_NO_FATAL_FAILURE(pressAndCheck(vorela, control, pill ? pillPress : row->second));
        somethingWent = somethingWent || (!pill && row->second.effect == Effect::hides);
    }
    // The tray item registered again if "Show in the tray" went off and on.
    host.waitForItem(10s);
    EXPECT_TRUE(vorela.quit());
    // Qt's word for a question about an object it has let go: the walk asked what it had read
    // before the page changed, or the page dropped what a screen reader was reading.
    const QByteArrayList stale = staleQuestions(vorela.errorOutput());
    EXPECT_TRUE(stale.isEmpty()) << stale.size() << " questions about objects that are gone, the first:\n"
                                 << stale.value(0).toStdString();
}

// The confirmation's own Log out, pressed as a screen reader does, signs the user out: the tray
// menu no longer opens the main window.
TEST_F(PressWalkEndToEnd, TheLogOutConfirmationSignsOut)
{
    const std::vector<Page> all = pages();
    const auto account = std::find_if(all.begin(), all.end(),
                                      [](const Page& page) { return page.row == QStringLiteral("Account"); });
    ASSERT_NE(account, all.end());
    RunningVorela vorela(user, host);
    ASSERT_TRUE(vorela.started()) << vorela.error();
    ASSERT_TRUE(vorela.clickMenu(QStringLiteral("Open Vorela")));
    ASSERT_TRUE(openPage(vorela, *account));
    const std::optional<a11y::AccessibleNode> logOut = vorela.node(button, QStringLiteral("Log out"));
    ASSERT_TRUE(logOut && vorela.press(*logOut)) << vorela.error();
    ASSERT_TRUE(showsNow(vorela, {dialog, QStringLiteral("Log out of Vorela?")}));
    // The dialog's, the last of the two alike in the walk.
    const std::optional<a11y::AccessibleNode> confirm = showingNode(vorela, {button, QStringLiteral("Log out")});
    ASSERT_TRUE(confirm && confirm->object.path.path() != logOut->object.path.path());
    ASSERT_TRUE(vorela.press(*confirm)) << vorela.error();
    EXPECT_TRUE(fdn::testing::waitUntil(
        [&] {
        const statusbar::testing::LayoutItem menu = host.openMenu(host.menuPath());
        return !menu.children.empty() && !statusbar::testing::findLabel(menu, QStringLiteral("Open Vorela"));
        },
        20s))
        << "still signed in";
    EXPECT_TRUE(vorela.quit());
}

INSTANTIATE_TEST_SUITE_P(Pages, PagePressWalk, ::testing::ValuesIn(pages()),
                         [](const ::testing::TestParamInfo<Page>& param) { return std::string(param.param.name); });

} // namespace
} // namespace vorela::e2e
