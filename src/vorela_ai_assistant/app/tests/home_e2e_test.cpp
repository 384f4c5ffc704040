// Home in the real executable over a history of 100,000 sessions: a signed-in user opens the
// window from the tray and finds the newest sessions by day, deletes a selection (rows, database
// and audio files), sees a reading done meanwhile come on top, and searches for an old session.
// Driven over the accessibility bus as a screen reader does.
#include "accessible_vorela.h"
#include "e2e_support.h"
#include "read_aloud_desktop.h"

#include "Database/app_database_schema.h"
#include "Database/testing/seeded_sessions.h"
#include "DatabaseKit/database_configuration.h"
#include "DatabaseKit/sqlite_database_manager.h"
#include "DictationSession/dictation_session.h"
#include "HomeFlow/home_dictation_grouping_service.h"
#include "StatusBar/tests/sni_host_probe.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <memory>
#include <numeric>

namespace vorela::e2e {
namespace {

using namespace std::chrono_literals;

const QString listItem = QStringLiteral("list item");
const QString alert = QStringLiteral("alert message");
const QString staticText = QStringLiteral("label");
const QString sentence = QStringLiteral("The quick brown fox jumps over the lazy dog near the river bank.");

// The sessions written beside the seeded history: the three newest (each with an audio file),
// and one forty days older than those, found by a word no other session has.
struct MarkedSessions
{
    struct Session
    {
        QUuid id;
        QString text;
        QString audioFile;
    };
    QList<Session> newest;
    Session older;
};

QString idText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// The seeded history ends three days ago, so that the marked sessions' audio is younger than the
// clean-up's cut-off and their day is not labelled Today or Yesterday.
const double newestSeededStart = double(QDateTime::currentSecsSinceEpoch() - 3 * 24 * 3600);
const double historyStart = newestSeededStart - double(testing::seededSessionCount - 1) * 60.0;

vorela::DictationSession markedSession(double startedAt, const QString& text)
{
    vorela::DictationSession session;
    session.id = QUuid::createUuid();
    session.startedAt = QDateTime::fromMSecsSinceEpoch(qint64(startedAt * 1000), Qt::UTC);
    session.completedAt = session.startedAt.addSecs(6);
    session.status = vorela::DictationSession::Status::succeeded;
    session.transcriptionText = text;
    session.duration = 6.2;
    session.sampleRate = 16000;
    session.channels = 1;
    session.targetAppName = QStringLiteral("Text Editor");
    session.targetAppBundleId = QStringLiteral("org.gnome.TextEditor");
    return session;
}

// Three seconds of silence as the recorder writes it: 16 kHz, one channel, 16-bit PCM.
QByteArray silentRecording()
{
    constexpr quint32 rate = 16000;
    const QByteArray samples(int(3 * rate * 2), '\0');
    QByteArray wav;
    const auto u32 = [&wav](quint32 v) {
        for (int shift = 0; shift < 32; shift += 8)
            wav.append(char((v >> shift) & 0xff));
    };
    const auto u16 = [&wav](quint16 v) {
        wav.append(char(v & 0xff));
        wav.append(char(v >> 8));
    };
    wav.append("RIFF");
    u32(quint32(36 + samples.size()));
    wav.append("WAVEfmt ");
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    wav.append("data");
    u32(quint32(samples.size()));
    return wav + samples;
}

// The user's database, made by the application's own migrations, with the seeded history and
// the marked sessions; their audio files (the chunks and the whole recording) where the recorder
// keeps them.
MarkedSessions seedHome(const QString& uid)
{
    auto database = std::make_shared<DatabaseKit::SQLiteDatabaseManager>();
    fdn::testing::runTask(database->openDatabase(DatabaseKit::DatabaseConfiguration::perUser(
                              appDatabaseName(), uid, appRecordTypes(), appMigrations())),
                          {120s});
    fdn::testing::runTask(database->writeInTransaction([](DatabaseKit::SQLiteWriteContext& context) {
        testing::insertSeededSessions(context, testing::seededSessionCount, historyStart);
    }),
                          {120s});

    const QString audioRoot = DatabaseKit::DatabaseConfiguration::storageDirectoryURL(uid)
        + QStringLiteral("/DictationAudio/sessions/");
    auto store = fdn::testing::runTask(database->store<vorela::DictationSession>());
    MarkedSessions marked;
    const double newest = newestSeededStart;
    const QStringList newestTexts = {QStringLiteral("Book the ferry tickets for the harbour trip on Friday."),
                                     QStringLiteral("Remind Dana that the garden hose is in the shed."),
                                     QStringLiteral("The printer on the third floor needs new toner.")};
    for (int n = 0; n < newestTexts.size(); ++n) {
        // Newest first: three, two and one minute after the seeded history's end.
        auto session = markedSession(newest + 60.0 * double(newestTexts.size() - n), newestTexts[n]);
        const QString folder = audioRoot + idText(session.id);
        const QString file = folder + QStringLiteral("/chunk_000.wav");
        QDir().mkpath(folder);
        QFile wav(file);
        const QByteArray recording = silentRecording();
        EXPECT_TRUE(wav.open(QIODevice::WriteOnly) && wav.write(recording) == recording.size());
        session.chunks = {{.id = QUuid::createUuid(), .index = 0, .audioFilePath = file}};
        // The whole recording, which the row plays.
        const QString results = audioRoot + QStringLiteral("../results/");
        QDir().mkpath(results);
        QFile whole(results + idText(session.id) + QStringLiteral(".wav"));
        EXPECT_TRUE(whole.open(QIODevice::WriteOnly) && whole.write(recording) == recording.size());
        session.audioFilePath = QDir::cleanPath(whole.fileName());
        marked.newest.append({session.id, newestTexts[n], file});
        fdn::testing::runTask(store->insert(std::move(session)));
    }
    const QString olderText = QStringLiteral("Ask the florist whether the quokkaberry wreath is ready.");
    auto older = markedSession(newest - 40.0 * 24 * 3600, olderText);
    marked.older = {older.id, olderText, {}};
    fdn::testing::runTask(store->insert(std::move(older)));
    return marked;
}

// The row (list item) whose text is `text`: the nearest list item above the text in the walk.
std::optional<a11y::AccessibleNode> rowOf(const a11y::AccessibleNodes& nodes, const QString& text)
{
    for (qsizetype at = 0; at < nodes.size(); ++at) {
        if (nodes[at].roleName != staticText || nodes[at].name != text)
            continue;
        for (qsizetype up = at - 1; up >= 0; --up) {
            if (nodes[up].roleName == listItem && nodes[up].depth < nodes[at].depth)
                return nodes[up];
        }
    }
    return std::nullopt;
}

// The control of that role and name inside the row whose text is `text` (the walk lists a row's
// controls after it, deeper than it).
std::optional<a11y::AccessibleNode> controlInRow(const a11y::AccessibleNodes& nodes, const QString& text,
                                                 const QString& roleName, const QString& name)
{
    const std::optional<a11y::AccessibleNode> row = rowOf(nodes, text);
    if (!row)
        return std::nullopt;
    const auto at = std::find_if(nodes.begin(), nodes.end(), [&](const a11y::AccessibleNode& node) {
        return node.object.service == row->object.service && node.object.path == row->object.path;
    });
    for (auto it = at == nodes.end() ? at : std::next(at); it != nodes.end() && it->depth > row->depth; ++it) {
        if (it->roleName == roleName && it->name == name)
            return *it;
    }
    return std::nullopt;
}

// The AT-SPI SHOWING state.
bool isShowing(const a11y::AccessibleNode& node)
{
    return !node.states.isEmpty() && (node.states.value(0) & (1u << 25)) != 0;
}

// Whether a showing node of the walk has that role and name.
bool showing(const a11y::AccessibleNodes& nodes, const QString& roleName, const QString& name)
{
    return std::any_of(nodes.begin(), nodes.end(), [&](const a11y::AccessibleNode& node) {
        return node.roleName == roleName && node.name == name && isShowing(node);
    });
}

// The walk puts a list's rows in the order they were made, not as they stand: the screen says
// which is above which. The tops of the day header labelled `day` (its label follows the day's
// check box) and of each row's text, in that order; none where one is not showing.
std::optional<QList<int>> tops(RunningVorela& vorela, const a11y::AccessibleNodes& nodes, const QString& day,
                               const QStringList& texts)
{
    QList<int> found;
    for (qsizetype at = 1; at < nodes.size() && found.isEmpty(); ++at) {
        if (nodes[at].roleName == staticText && nodes[at].name == day && isShowing(nodes[at])
            && nodes[at - 1].roleName == checkBox && nodes[at - 1].depth == nodes[at].depth) {
            if (const std::optional<QRect> frame = vorela.frame(nodes[at]))
                found.append(frame->top());
        }
    }
    for (const QString& text : texts) {
        const auto node = std::find_if(nodes.begin(), nodes.end(), [&](const a11y::AccessibleNode& candidate) {
            return candidate.roleName == staticText && candidate.name == text && isShowing(candidate);
        });
        const std::optional<QRect> frame = node == nodes.end() ? std::nullopt : vorela.frame(*node);
        if (frame)
            found.append(frame->top());
    }
    if (found.size() != texts.size() + 1)
        return std::nullopt;
    return found;
}

::testing::AssertionResult standsInOrder(RunningVorela& vorela, const a11y::RoleAndName& until, const QString& day,
                                         const QStringList& texts)
{
    const a11y::AccessibleNodes nodes = vorela.waitFor({until});
    const std::optional<QList<int>> found = tops(vorela, nodes, day, texts);
    if (found && std::is_sorted(found->begin(), found->end())
        && std::adjacent_find(found->begin(), found->end()) == found->end())
        return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure() << "not under " << day.toStdString() << " in order (tops";
    for (const int top : found.value_or(QList<int>{}))
        failure << ' ' << top;
    return failure << ")\n" << a11y::describe(nodes);
}

QStringList dictationTexts(const QString& dataHome, const QList<QUuid>& ids)
{
    QStringList texts;
    for (const QUuid& id : ids) {
        const QString query =
            QStringLiteral("SELECT transcription_text FROM dictation_sessions WHERE upper(id) = '%1'").arg(idText(id));
        texts << queryUserDatabases(dataHome, query.toUtf8().constData());
    }
    return texts;
}

class HomeEndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(startAccessibleDesktop(user, desktop));
        QElapsedTimer seeding;
        seeding.start();
        marked = seedHome(user.uid());
        std::cout << "seeded 100,000 sessions in " << seeding.elapsed() << " ms" << std::endl;
        ASSERT_TRUE(target.start(sentence, 0, int(sentence.size())));
        ASSERT_TRUE(host.start(QStringLiteral(VORELA_SNI_WATCHER)));
    }

    Desktop desktop;
    SignedInUser user;
    MarkedSessions marked;
    GtkTarget target;
    statusbar::testing::SniHostProbe host;
};

TEST_F(HomeEndToEnd, NewestByDaySelectionDeletedAReadingOnTopAndAnOldSessionFound)
{
    RunningVorela vorela(user, host);
    ASSERT_TRUE(vorela.started()) << vorela.error();
    ASSERT_TRUE(fdn::testing::eventually([&] { return shortcutsListen(vorela.logs()); }, 30s))
        << "the executable did not get ready";

    // 1. The window's first page is Home, newest first under the newest day's header.
    QElapsedTimer opening;
    opening.start();
    ASSERT_TRUE(vorela.clickMenu(QStringLiteral("Open Vorela")));
    QStringList newestTexts;
    for (const auto& session : marked.newest)
        newestTexts << session.text;
    const QDateTime newestStart = QDateTime::fromMSecsSinceEpoch(qint64(newestSeededStart * 1000) + 180000, Qt::UTC);
    const QString dayLabel = HomeFlow::HomeDictationGroupingService::dayLabel(newestStart, QTimeZone::systemTimeZone(),
                                                                              QDateTime::currentDateTimeUtc())
                                 .label;
    std::vector<a11y::RoleAndName> firstPage = {{staticText, dayLabel}};
    for (const QString& text : newestTexts)
        firstPage.push_back({staticText, text});
    ASSERT_TRUE(vorela.shows(firstPage));
    std::cout << "Home's first page on the bus " << opening.elapsed() << " ms after Open Vorela" << std::endl;
    EXPECT_TRUE(standsInOrder(vorela, firstPage.back(), dayLabel, newestTexts));
    a11y::AccessibleNodes nodes = vorela.waitFor(firstPage);
    // Only the first page is loaded: the forty days older session is not among the rows yet.
    EXPECT_FALSE(a11y::contains(nodes, staticText, marked.older.text));

    // 2. The two newest rows selected, deleted and the deletion confirmed.
    for (int n = 0; n < 2; ++n) {
        const std::optional<a11y::AccessibleNode> row = rowOf(vorela.waitFor(firstPage), newestTexts[n]);
        ASSERT_TRUE(row) << "no row for " << newestTexts[n].toStdString();
        ASSERT_TRUE(vorela.press(*row)) << vorela.error();
    }
    ASSERT_TRUE(vorela.shows({{button, QStringLiteral("Delete")}, {staticText, QStringLiteral("2 selected")}}));
    const std::optional<a11y::AccessibleNode> deleteButton = vorela.node(button, QStringLiteral("Delete"));
    ASSERT_TRUE(deleteButton && vorela.press(*deleteButton)) << vorela.error();
    // Every alert of the page is in the tree, shown or not: the confirmation is the one showing.
    const a11y::RoleAndName confirmation = {alert, QStringLiteral("Delete 2 items?")};
    ASSERT_TRUE(fdn::testing::eventually(
        [&] {
        const std::optional<a11y::AccessibleNode> found = vorela.node(confirmation.first, confirmation.second);
        return found && isShowing(*found);
        },
        15s))
        << "no confirmation shows";
    nodes = vorela.waitFor({confirmation});
    const auto asked = std::find_if(nodes.begin(), nodes.end(), [&](const a11y::AccessibleNode& node) {
        return node.roleName == confirmation.first && node.name == confirmation.second;
    });
    const auto confirm = std::find_if(asked, nodes.end(), [](const a11y::AccessibleNode& node) {
        return node.roleName == button && node.name == QStringLiteral("Delete");
    });
    ASSERT_NE(confirm, nodes.end());
    ASSERT_TRUE(vorela.press(*confirm)) << vorela.error();
    ASSERT_TRUE(fdn::testing::eventually(
        [&] {
        const a11y::AccessibleNodes now = vorela.waitFor({{staticText, newestTexts[2]}});
        return !a11y::contains(now, staticText, newestTexts[0]) && !a11y::contains(now, staticText, newestTexts[1]);
        },
        15s))
        << "the deleted rows are still listed";
    EXPECT_TRUE(vorela.shows({{staticText, newestTexts[2]}}));
    ASSERT_TRUE(fdn::testing::eventually(
        [&] { return !QFile::exists(marked.newest[0].audioFile) && !QFile::exists(marked.newest[1].audioFile); }, 15s))
        << "the deleted sessions' audio is still on disk";
    EXPECT_TRUE(QFile::exists(marked.newest[2].audioFile));
    EXPECT_EQ(dictationTexts(vorela.dataHome(), {marked.newest[0].id, marked.newest[1].id, marked.newest[2].id}),
              QStringList{newestTexts[2]});
    EXPECT_EQ(
        queryUserDatabases(vorela.dataHome(),
                           "SELECT (SELECT count(*) FROM dictation_sessions) + (SELECT count(*) FROM tts_sessions)"),
        QStringList{QString::number(testing::seededSessionCount + 2)});

    // 3. Under the pointer, the remaining row's copy button puts its transcript on the clipboard,
    // and its recording opens in the player.
    const std::optional<a11y::AccessibleNode> kept = rowOf(vorela.waitFor({{staticText, newestTexts[2]}}),
                                                           newestTexts[2]);
    const std::optional<QRect> keptFrame = kept ? vorela.frame(*kept) : std::nullopt;
    ASSERT_TRUE(keptFrame) << "no row for " << newestTexts[2].toStdString();
    xdotool({QStringLiteral("mousemove"), QString::number(keptFrame->center().x()),
             QString::number(keptFrame->center().y())});
    const QString copyText = QStringLiteral("Copy text");
    std::optional<a11y::AccessibleNode> copy;
    ASSERT_TRUE(fdn::testing::eventually(
        [&] {
        copy = controlInRow(vorela.waitFor({{button, copyText}}), newestTexts[2], button, copyText);
        return copy && (copy->states.value(0) & (1u << 8)) != 0; // ENABLED
        },
        15s))
        << "the row shows no copy button under the pointer";
    ASSERT_TRUE(vorela.press(*copy)) << vorela.error();
    EXPECT_TRUE(fdn::testing::eventually([&] { return clipboardText() == newestTexts[2]; }, 10s))
        << "the clipboard holds \"" << clipboardText().toStdString() << "\"";
    const std::optional<a11y::AccessibleNode> play = controlInRow(
        vorela.waitFor({{button, QStringLiteral("Listen to Recording")}}), newestTexts[2], button,
        QStringLiteral("Listen to Recording"));
    ASSERT_TRUE(play) << "the row shows no play button";
    ASSERT_TRUE(vorela.press(*play)) << vorela.error();
    // Playing, the button offers to pause for the recording's three seconds.
    EXPECT_TRUE(fdn::testing::eventually(
        [&] {
        return controlInRow(vorela.waitFor({{button, QStringLiteral("Pause")}}), newestTexts[2], button,
                            QStringLiteral("Pause"))
            .has_value();
        },
        5s))
        << "the recording did not play\n"
        << vorela.logs().toStdString();

    // 4. A reading done meanwhile comes on top of the list.
    ASSERT_TRUE(focusWindow(target.window()));
    ASSERT_TRUE(host.clickWhenEnabled(QStringLiteral("Play Selected Text")));
    ASSERT_TRUE(
        fdn::testing::eventually([&] { return listeningSessionTexts(vorela.dataHome()).contains(sentence); }, 60s))
        << "the reading was not recorded";
    ASSERT_TRUE(vorela.shows({{staticText, sentence}}));
    // The subtitles show the sentence at once; Home's list reloads after the session is saved.
    EXPECT_TRUE(fdn::testing::eventually(
        [&] {
        return bool(standsInOrder(vorela, {staticText, sentence}, QStringLiteral("Today"), {sentence, newestTexts[2]}));
        },
        15s))
        << standsInOrder(vorela, {staticText, sentence}, QStringLiteral("Today"), {sentence, newestTexts[2]}).message();

    // 5. The search field finds the forty days older session by its one word. The reading's engine
    // fall-back banner may lie over the field for its six seconds: the click waits for it to go.
    EXPECT_TRUE(fdn::testing::eventually(
        [&] {
        const QStringList lines = QString::fromUtf8(vorela.logs()).split(u'\n');
        return lines.filter(QStringLiteral("[localDiagnostic] banner.shown")).size()
            == lines.filter(QStringLiteral("[localDiagnostic] banner.dismissed")).size();
        },
        15s))
        << "a banner stays";
    const std::optional<a11y::AccessibleNode> search = vorela.node(QStringLiteral("text"),
                                                                   QStringLiteral("Search history"));
    ASSERT_TRUE(search) << "no search field";
    ASSERT_TRUE(vorela.click(QStringLiteral("text"), QStringLiteral("Search history")));
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), QStringLiteral("quokkaberry")});
    ASSERT_TRUE(vorela.shows({{staticText, marked.older.text}}));
    EXPECT_TRUE(fdn::testing::eventually(
        [&] {
        return !showing(vorela.waitFor({{staticText, marked.older.text}}), staticText, newestTexts[2]);
        },
        15s))
        << "rows without the word are still listed\n"
        << a11y::describe(vorela.waitFor({{staticText, marked.older.text}}));

    EXPECT_TRUE(vorela.quit());

    // The password and the identity tokens are in no log line.
    const QByteArray logs = vorela.logs();
    ASSERT_FALSE(logs.isEmpty());
    EXPECT_FALSE(logs.contains("correct horse"));
    for (const QString& token : user.issuedTokens())
        EXPECT_FALSE(logs.contains(token.toUtf8())) << "a token is logged";
}

} // namespace
} // namespace vorela::e2e
