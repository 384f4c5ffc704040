// The real executable's windows as a screen reader walks them over the accessibility bus: a
// signed-in user with a short history opens the main window from the tray, goes through every
// sidebar page with the bus's Press action, the settings, the account page and the help dialog.
// On each, in every window of the application (the dictation pill's among them), every control
// showing has a name that is words, not a string key; the states said are the ones shown (the
// clicked field alone reports the focus, a greyed-out button reports it is disabled, a check box's
// Toggle changes what it reports), and text written over the bus acts as typing.
#include "accessible_vorela.h"
#include "e2e_support.h"

#include "Database/app_database_schema.h"
#include "Database/testing/seeded_sessions.h"
#include "DatabaseKit/database_configuration.h"
#include "DatabaseKit/sqlite_database_manager.h"
#include "DictationSession/dictation_session.h"
#include "StatusBar/tests/sni_host_probe.h"

#include "Foundation/testing/window_manager.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace vorela::e2e {
namespace {

using namespace std::chrono_literals;

const QString heading = QStringLiteral("heading");
const QString staticText = QStringLiteral("label");

// AT-SPI state bits, low word.
constexpr uint enabledBit = 1u << 8;
constexpr uint focusedBit = 1u << 12;
constexpr uint sensitiveBit = 1u << 24;
constexpr uint showingBit = 1u << 25;

bool has(const a11y::AccessibleNode& node, uint bit)
{
    return !node.states.isEmpty() && (node.states.value(0) & bit) != 0;
}

// Roles a screen reader offers to act on or type into: each one needs a name of its own.
bool isControl(const QString& roleName)
{
    static const QStringList controls = {
        QStringLiteral("push button"),     QStringLiteral("toggle button"), QStringLiteral("check box"),
        QStringLiteral("radio button"),    QStringLiteral("combo box"),     QStringLiteral("text"),
        QStringLiteral("password text"),   QStringLiteral("slider"),        QStringLiteral("spin button"),
        QStringLiteral("scroll bar"),      QStringLiteral("menu item"),     QStringLiteral("check menu item"),
        QStringLiteral("radio menu item"), QStringLiteral("page tab"),      QStringLiteral("link"),
        QStringLiteral("list item"),       QStringLiteral("spin box"),      QStringLiteral("button menu"),
    };
    return controls.contains(roleName);
}

// A string key where words belong: "tts.speed.title", "main.nav.navigatesTo %@", or a key left
// without its last part, "home.update.banner.".
bool isRawKey(const QString& name)
{
    static const QRegularExpression key(QStringLiteral(R"(^[a-z][A-Za-z0-9_]*(\.[A-Za-z0-9_]+)+\.?( %@)*$)"));
    return key.match(name).hasMatch() || name.contains(QStringLiteral("%@"));
}

std::string line(const a11y::AccessibleNode& node)
{
    return node.roleName.toStdString() + " / \"" + node.name.toStdString() + "\" (states "
        + QString::number(node.states.value(0), 16).toStdString() + ")";
}

// Every showing control without a name, and every node named by a key.
::testing::AssertionResult everyControlNamed(const a11y::AccessibleNodes& nodes, const QString& where)
{
    std::string faults;
    for (const a11y::AccessibleNode& node : nodes) {
        if (isRawKey(node.name))
            faults += "  named by a key: " + line(node) + "\n";
        else if (isControl(node.roleName) && has(node, showingBit) && node.name.trimmed().isEmpty())
            faults += "  no name: " + line(node) + "\n";
    }
    if (faults.empty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "on " << where.toStdString() << ":\n"
                                         << faults << "the walk:\n"
                                         << a11y::describe(nodes);
}

std::optional<a11y::AccessibleNode> firstShowing(const a11y::AccessibleNodes& nodes, const QString& roleName,
                                                 const QString& name)
{
    for (const a11y::AccessibleNode& node : nodes) {
        if (node.roleName == roleName && node.name == name && has(node, showingBit))
            return node;
    }
    return std::nullopt;
}

QStringList focusedNodes(const a11y::AccessibleNodes& nodes)
{
    QStringList focused;
    for (const a11y::AccessibleNode& node : nodes) {
        if (has(node, focusedBit))
            focused << node.roleName + QStringLiteral(" / ") + node.name;
    }
    return focused;
}

// Clicks the text field; whether it is, within 10 s, the one node of the application that reports
// the focus.
::testing::AssertionResult clickedFieldAloneFocused(RunningVorela& vorela, const QString& name)
{
    const a11y::RoleAndName field = {QStringLiteral("text"), name};
    if (!vorela.click(field.first, field.second))
        return ::testing::AssertionFailure() << "no field " << name.toStdString() << " to click";
    const QStringList alone = {field.first + QStringLiteral(" / ") + field.second};
    QStringList focused;
    if (fdn::testing::waitUntil(
            [&] {
        focused = focusedNodes(vorela.waitFor({field}));
        return focused == alone;
            },
            10s))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "after a click on " << name.toStdString() << " the focus is reported by: ["
                                         << focused.join(QStringLiteral(", ")).toStdString() << "]";
}

// A transcript longer than a row shows collapsed, under a fade.
const QString longTranscript = QStringLiteral(
    "Minutes of the garden committee. The hedge along the north path is to be cut back before the "
    "first frost, and the compost bins moved beside the shed so the delivery van can reach them. "
    "Dana offered to water the seedlings during the holidays; Sam will bring the spare hose. The "
    "pond pump hums again and needs a new filter, which the treasurer will order this week. The "
    "next meeting moves to the second Tuesday, in the library, because the hall is being painted. "
    "Everyone agreed that the bench by the roses should be oiled before the spring fair.");

vorela::DictationSession dictation(double startedAt, const QString& text)
{
    vorela::DictationSession session;
    session.id = QUuid::createUuid();
    session.startedAt = QDateTime::fromMSecsSinceEpoch(qint64(startedAt * 1000), Qt::UTC);
    session.completedAt = session.startedAt.addSecs(20);
    session.status = vorela::DictationSession::Status::succeeded;
    session.transcriptionText = text;
    session.duration = 20.0;
    session.sampleRate = 16000;
    session.channels = 1;
    session.targetAppName = QStringLiteral("Text Editor");
    session.targetAppBundleId = QStringLiteral("org.gnome.TextEditor");
    return session;
}

// A short history in the user's database, made by the application's own migrations: dictations
// and readings of one sentence each, and the long transcript newest.
void seedHistory(const QString& uid)
{
    auto database = std::make_shared<DatabaseKit::SQLiteDatabaseManager>();
    fdn::testing::runTask(database->openDatabase(DatabaseKit::DatabaseConfiguration::perUser(
                              appDatabaseName(), uid, appRecordTypes(), appMigrations())),
                          {60s});
    const double start = double(QDateTime::currentSecsSinceEpoch() - 2 * 3600);
    fdn::testing::runTask(database->writeInTransaction([start](DatabaseKit::SQLiteWriteContext& context) {
        testing::insertSeededSessions(context, 6, start);
    }),
                          {60s});
    auto store = fdn::testing::runTask(database->store<vorela::DictationSession>());
    fdn::testing::runTask(store->insert(dictation(start + 3600, longTranscript)));
}

class AccessibilityWalkEndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(qEnvironmentVariableIsSet("VORELA_DESKTOP_RUN")) << "needs scripts/headless-desktop";
        ASSERT_TRUE(user.stored());
        ASSERT_TRUE(a11y::setAccessibilityEnabled(true));
        // The focus goes where the pointer clicks.
        ASSERT_TRUE(windowManager.start());
        seedHistory(user.uid());
        ASSERT_TRUE(host.start(QStringLiteral(VORELA_SNI_WATCHER)));
    }

    fdn::testing::WindowManager windowManager;
    SignedInUser user;
    statusbar::testing::SniHostProbe host;
};

TEST_F(AccessibilityWalkEndToEnd, EveryPageNamesItsControlsActsOnPressAndReportsTrueStates)
{
    RunningVorela vorela(user, host);
    ASSERT_TRUE(vorela.started()) << vorela.error();
    ASSERT_TRUE(vorela.clickMenu(QStringLiteral("Open Vorela")));

    // Home with the history's transcripts, the long one included.
    const std::vector<a11y::RoleAndName> home = {
        {heading, QStringLiteral("Home")},
        {staticText, testing::seededSessionText()},
        {staticText, longTranscript},
    };
    ASSERT_TRUE(vorela.shows(home));
    a11y::AccessibleNodes nodes = vorela.waitFor(home);
    EXPECT_TRUE(everyControlNamed(nodes, QStringLiteral("Home")));

    // The search field clicked is the one node reporting the focus.
    EXPECT_TRUE(clickedFieldAloneFocused(vorela, QStringLiteral("Search history")));
    // A word written into it over the bus searches as typing does.
    const std::optional<a11y::AccessibleNode> search = vorela.node(QStringLiteral("text"),
                                                                   QStringLiteral("Search history"));
    ASSERT_TRUE(search);
    ASSERT_TRUE(vorela.insertText(*search, 0, QStringLiteral("compost"))) << vorela.error();
    EXPECT_TRUE(fdn::testing::waitUntil(
        [&] {
        const a11y::AccessibleNodes found = vorela.waitFor({{staticText, longTranscript}});
        return !firstShowing(found, staticText, testing::seededSessionText());
        },
        15s))
        << "the rows without the word are still showing";
    const std::optional<a11y::AccessibleNode> clear = vorela.node(button, QStringLiteral("Clear search"));
    ASSERT_TRUE(clear && vorela.press(*clear)) << vorela.error();
    EXPECT_TRUE(vorela.shows({{staticText, testing::seededSessionText()}}));

    // Each sidebar row's Press opens its page, whose every control is named.
    const QStringList pages = {QStringLiteral("Dictation"), QStringLiteral("Text to Speech"),
                               QStringLiteral("Shortcuts"), QStringLiteral("Dictionary"), QStringLiteral("Home")};
    for (const QString& page : pages) {
        SCOPED_TRACE(page.toStdString());
        const std::optional<a11y::AccessibleNode> row = firstShowing(vorela.waitFor({{button, page}}), button, page);
        ASSERT_TRUE(row) << "no sidebar row";
        ASSERT_TRUE(vorela.press(*row)) << vorela.error();
        ASSERT_TRUE(vorela.shows({{heading, page}}));
        nodes = vorela.waitFor({{heading, page}});
        EXPECT_TRUE(everyControlNamed(nodes, page));
        if (page == QStringLiteral("Dictionary")) {
            EXPECT_TRUE(clickedFieldAloneFocused(vorela, QStringLiteral("Word or phrase")));
            // Add is greyed out, and says so, until there is a word to add.
            const std::optional<a11y::AccessibleNode> add = firstShowing(nodes, button, QStringLiteral("Add"));
            ASSERT_TRUE(add);
            EXPECT_FALSE(has(*add, enabledBit)) << line(*add);
            const std::optional<a11y::AccessibleNode> word = vorela.node(QStringLiteral("text"),
                                                                         QStringLiteral("Word or phrase"));
            ASSERT_TRUE(word && vorela.insertText(*word, 0, QStringLiteral("quokkaberry"))) << vorela.error();
            EXPECT_TRUE(fdn::testing::waitUntil(
                [&] {
                const std::optional<a11y::AccessibleNode> now = firstShowing(
                    vorela.waitFor({{button, QStringLiteral("Add")}}), button, QStringLiteral("Add"));
                return now && has(*now, enabledBit) && has(*now, sensitiveBit);
                },
                10s))
                << "Add does not report itself enabled with a word to add";
        }
        for (const QString& other : pages) {
            if (other != page) {
                EXPECT_FALSE(firstShowing(nodes, heading, other))
                    << "still showing the heading " << other.toStdString();
            }
        }
    }

    // The settings: named controls, and a check box's Toggle changes what it reports.
    const std::optional<a11y::AccessibleNode> settingsRow = firstShowing(
        vorela.waitFor({{button, QStringLiteral("Settings")}}), button, QStringLiteral("Settings"));
    ASSERT_TRUE(settingsRow);
    ASSERT_TRUE(vorela.press(*settingsRow)) << vorela.error();
    const a11y::RoleAndName general = {heading, QStringLiteral("General")};
    ASSERT_TRUE(vorela.shows({general}));
    nodes = vorela.waitFor({general});
    EXPECT_TRUE(everyControlNamed(nodes, QStringLiteral("Settings")));
    const QString improve = QStringLiteral("Help us improve");
    const std::optional<a11y::AccessibleNode> box = vorela.node(checkBox, improve);
    ASSERT_TRUE(box);
    const bool wasChecked = box->isChecked();
    ASSERT_TRUE(vorela.press(*box)) << vorela.error();
    EXPECT_TRUE(vorela.becomes(improve, !wasChecked));
    const std::optional<a11y::AccessibleNode> toggled = vorela.node(checkBox, improve);
    ASSERT_TRUE(toggled && vorela.press(*toggled)) << vorela.error();
    EXPECT_TRUE(vorela.becomes(improve, wasChecked));

    // No showing control says it is enabled while it is not, or the reverse: the two state bits agree.
    for (const a11y::AccessibleNode& node : vorela.waitFor({general})) {
        if (isControl(node.roleName) && has(node, showingBit)) {
            EXPECT_EQ(has(node, enabledBit), has(node, sensitiveBit)) << line(node);
        }
    }

    // The account page, then the help dialog over it, each from its row's Press.
    const std::vector<std::pair<QString, a11y::RoleAndName>> rows = {
        {QStringLiteral("Account"), {heading, QStringLiteral("Account information")}},
        {QStringLiteral("Help"), {QStringLiteral("dialog"), QStringLiteral("Help")}},
    };
    for (const auto& [title, opened] : rows) {
        SCOPED_TRACE(title.toStdString());
        const std::optional<a11y::AccessibleNode> row = firstShowing(vorela.waitFor({{button, title}}), button, title);
        ASSERT_TRUE(row);
        ASSERT_TRUE(vorela.press(*row)) << vorela.error();
        ASSERT_TRUE(fdn::testing::waitUntil(
            [&] { return firstShowing(vorela.waitFor({opened}), opened.first, opened.second).has_value(); }, 15s))
            << "not showing: " << opened.first.toStdString() << " / " << opened.second.toStdString();
        EXPECT_TRUE(everyControlNamed(vorela.waitFor({opened}), title));
    }

    EXPECT_TRUE(vorela.quit());
}

// A word written into the Dictionary's field and added, once through the Add button's Press and
// once with the pointer: each is saved (the field empties) and listed.
TEST_F(AccessibilityWalkEndToEnd, DictionaryAddsTheWrittenWordOnPressAndOnClick)
{
    RunningVorela vorela(user, host);
    ASSERT_TRUE(vorela.started()) << vorela.error();
    ASSERT_TRUE(vorela.clickMenu(QStringLiteral("Open Vorela")));
    ASSERT_TRUE(vorela.shows({{heading, QStringLiteral("Home")}}));
    const QString page = QStringLiteral("Dictionary");
    const std::optional<a11y::AccessibleNode> row = firstShowing(vorela.waitFor({{button, page}}), button, page);
    ASSERT_TRUE(row && vorela.press(*row)) << vorela.error();
    ASSERT_TRUE(vorela.shows({{heading, page}}));

    const QString field = QStringLiteral("Word or phrase");
    const QString add = QStringLiteral("Add");
    const std::vector<std::pair<QString, bool>> cases = {{QStringLiteral("quokkaberry"), true},
                                                         {QStringLiteral("wombatfig"), false}};
    for (const auto& [word, byPress] : cases) {
        SCOPED_TRACE(word.toStdString());
        ASSERT_TRUE(clickedFieldAloneFocused(vorela, field));
        const std::optional<a11y::AccessibleNode> input = vorela.node(QStringLiteral("text"), field);
        ASSERT_TRUE(input && vorela.insertText(*input, 0, word)) << vorela.error();
        ASSERT_TRUE(fdn::testing::waitUntil(
            [&] {
            const std::optional<a11y::AccessibleNode> now = firstShowing(vorela.waitFor({{button, add}}), button, add);
            return now && has(*now, enabledBit);
            },
            10s));
        const std::optional<a11y::AccessibleNode> addButton = firstShowing(vorela.waitFor({{button, add}}), button,
                                                                           add);
        ASSERT_TRUE(addButton);
        ASSERT_TRUE(byPress ? vorela.press(*addButton) : vorela.click(button, add)) << vorela.error();
        std::optional<QString> left;
        EXPECT_TRUE(fdn::testing::waitUntil(
            [&] {
            const std::optional<a11y::AccessibleNode> now = vorela.node(QStringLiteral("text"), field);
            left = now ? vorela.text(*now) : std::nullopt;
            return left && left->isEmpty();
            },
            15s))
            << "the field still holds \"" << left.value_or(QStringLiteral("?")).toStdString() << "\": not saved\n"
            << vorela.logs().toStdString();
        EXPECT_TRUE(vorela.shows({{staticText, word}}));
    }
    EXPECT_TRUE(vorela.quit());
}

} // namespace
} // namespace vorela::e2e
