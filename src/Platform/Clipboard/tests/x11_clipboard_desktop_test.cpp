// The clipboard against a real X server and a separate owner program: every target read and
// served back byte for byte (INCR both ways), a hung owner, the change count, text lengths, and
// several users of one connection at once.

#include "Platform/Clipboard/x11_clipboard.h"

#include "Foundation/testing/run.h"
#include "Foundation/testing/desktop.h"

#include "clipboard_test_payload.h"
#include "xcb_test_atom.h"

#include <QElapsedTimer>
#include <QProcess>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>

namespace Platform::Clipboard {
namespace {

using namespace std::chrono_literals;
using fdn::testing::eventually;

ClipboardItem expectedItem(const std::string& text = {})
{
    ClipboardItem item;
    for (const auto& [target, bytes] : clipboard_test::payload(text))
        item.push_back({QByteArray::fromStdString(target), QByteArray::fromStdString(bytes),
                        QByteArray::fromStdString(target), 8});
    return item;
}

class X11ClipboardTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!fdn::testing::hasXDisplay())
            GTEST_SKIP() << "needs an X display (scripts/headless-desktop)";
    }
    void TearDown() override
    {
        for (auto& owner : m_owners) {
            owner->kill();
            owner->waitForFinished(2000);
        }
    }

    // Starts the owner program; returns once it owns the clipboard.
    QProcess* startOwner(const QStringList& arguments)
    {
        auto owner = std::make_unique<QProcess>();
        owner->start(QStringLiteral(VORELA_CLIPBOARD_TEST_OWNER), arguments);
        EXPECT_TRUE(owner->waitForReadyRead(5000));
        EXPECT_TRUE(owner->readAll().startsWith("ready"));
        m_owners.push_back(std::move(owner));
        return m_owners.back().get();
    }

    // An independent reader of one target.
    static QByteArray readWithXclip(const QString& target)
    {
        QProcess xclip;
        xclip.start(QStringLiteral("xclip"),
                    {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"), target,
                     QStringLiteral("-o")});
        xclip.closeWriteChannel();
        if (!xclip.waitForFinished(5000))
            return {};
        return xclip.readAllStandardOutput();
    }

    std::vector<std::unique_ptr<QProcess>> m_owners;
};

TEST_F(X11ClipboardTest, SnapshotHoldsEveryDataTargetByteExactIncludingAnIncrTransfer)
{
    X11Clipboard clipboard;
    ASSERT_TRUE(eventually([&] { return clipboard.isConnected(); }));
    startOwner({QStringLiteral("own")});

    const ClipboardItem item = fdn::testing::runTask(clipboard.snapshot());

    EXPECT_EQ(item, expectedItem());
}

TEST_F(X11ClipboardTest, RestoreServesEveryTargetVerbatimToOtherClients)
{
    X11Clipboard clipboard({}, ClipboardLimits{.incrChunkBytes = 100 * 1024});
    QProcess* owner = startOwner({QStringLiteral("own")});
    const ClipboardItem saved = fdn::testing::runTask(clipboard.snapshot());
    ASSERT_EQ(saved.size(), 4u);

    fdn::testing::runTask(clipboard.write(saved));
    EXPECT_TRUE(owner->state() == QProcess::NotRunning || owner->waitForFinished(2000))
        << "the owner loses the selection";

    X11Clipboard reader;
    EXPECT_EQ(fdn::testing::runTask(reader.snapshot()), saved);
    for (const ClipboardFlavor& flavor : saved)
        EXPECT_EQ(readWithXclip(QString::fromLatin1(flavor.target)), flavor.data) << flavor.target.constData();
}

// A paste is a request for our text; a look at the targets or at a marker is not. Each write
// starts the count again; a stopped clipboard tells none.
TEST_F(X11ClipboardTest, OnlyFetchesOfOurTextAreCountedSinceOurLastWrite)
{
    X11Clipboard clipboard;
    ASSERT_TRUE(eventually([&] { return clipboard.isConnected(); }));
    const ClipboardItem ours{{"UTF8_STRING", "pasted", {}, 8},
                             {"text/html", "<b>pasted</b>", {}, 8},
                             {"x-kde-passwordManagerHint", "secret", {}, 8}};
    fdn::testing::runTask(clipboard.write(ours));
    EXPECT_EQ(clipboard.ownTextFetches(), 0);
    EXPECT_FALSE(readWithXclip(QStringLiteral("TARGETS")).isEmpty());
    EXPECT_EQ(readWithXclip(QStringLiteral("x-kde-passwordManagerHint")), QByteArray("secret"));
    EXPECT_EQ(clipboard.ownTextFetches(), 0);
    EXPECT_EQ(readWithXclip(QStringLiteral("UTF8_STRING")), QByteArray("pasted"));
    EXPECT_EQ(clipboard.ownTextFetches(), 1);
    EXPECT_EQ(readWithXclip(QStringLiteral("text/html")), QByteArray("<b>pasted</b>"));
    EXPECT_EQ(clipboard.ownTextFetches(), 2);
    fdn::testing::runTask(clipboard.write(ours));
    EXPECT_EQ(clipboard.ownTextFetches(), 0);
    // A restore still waiting when the clipboard stops asks on.
    clipboard.stop();
    EXPECT_EQ(clipboard.ownTextFetches(), std::nullopt);
}

// A window manager's X client as far as our clipboard sees it: the root window names one of its
// windows, and it reads the clipboard itself, each read through a fresh window of its own.
class WindowManagerClient
{
public:
    WindowManagerClient() : m_connection(xcb_connect(nullptr, nullptr))
    {
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        m_check = atom("_NET_SUPPORTING_WM_CHECK");
        xcb_get_property_reply_t* before = xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, m_root, m_check, XCB_ATOM_WINDOW, 0, 1), nullptr);
        if (before && xcb_get_property_value_length(before) == 4)
            m_replaced = *static_cast<const xcb_window_t*>(xcb_get_property_value(before));
        std::free(before);
        const xcb_window_t own = newWindow();
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_root, m_check, XCB_ATOM_WINDOW, 32, 1, &own);
        std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
    }
    ~WindowManagerClient()
    {
        if (m_replaced)
            xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_root, m_check, XCB_ATOM_WINDOW, 32, 1,
                                &m_replaced);
        else
            xcb_delete_property(m_connection, m_root, m_check);
        xcb_disconnect(m_connection);
    }

    QByteArray read(const QByteArray& target)
    {
        const xcb_window_t window = newWindow();
        const xcb_atom_t property = atom("WM_CLIPBOARD_READ");
        xcb_convert_selection(m_connection, window, atom("CLIPBOARD"), atom(target), property, XCB_CURRENT_TIME);
        xcb_flush(m_connection);
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 5000) {
            xcb_generic_event_t* event = xcb_poll_for_event(m_connection);
            if (!event) {
                std::this_thread::sleep_for(5ms);
                continue;
            }
            const bool answered = (event->response_type & 0x7f) == XCB_SELECTION_NOTIFY;
            const bool served = answered
                && reinterpret_cast<xcb_selection_notify_event_t*>(event)->property != XCB_ATOM_NONE;
            std::free(event);
            if (!answered)
                continue;
            if (!served)
                return {};
            xcb_get_property_reply_t* reply = xcb_get_property_reply(
                m_connection,
                xcb_get_property(m_connection, 1, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 20), nullptr);
            QByteArray value;
            if (reply)
                value = QByteArray(static_cast<const char*>(xcb_get_property_value(reply)),
                                   xcb_get_property_value_length(reply));
            std::free(reply);
            return value;
        }
        return {};
    }

private:
    xcb_atom_t atom(const QByteArray& name) { return internedAtom(m_connection, name); }
    xcb_window_t newWindow()
    {
        const xcb_window_t window = xcb_generate_id(m_connection);
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, window, m_root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, screen->root_visual, 0, nullptr);
        return window;
    }

    xcb_connection_t* m_connection;
    xcb_window_t m_root = 0;
    xcb_atom_t m_check = 0;
    xcb_window_t m_replaced = 0;
};

// Where the compositor keeps each new item, its first read of the kept text is no paste; any
// other client's read is, and so is its own next one (a paste it bridges for another client).
TEST_F(X11ClipboardTest, TheWindowManagersOneReadThatKeepsOurItemIsNoFetch)
{
    struct Case
    {
        const char* name;
        CompositorKeeps compositor;
        ClipboardItem item;
        QByteArray keptTarget;
        qint64 afterItsRead;
    };
    const ClipboardItem text{{"UTF8_STRING", "dictated", {}, 8},
                             {"text/plain;charset=utf-8", "dictated", {}, 8},
                             {"STRING", "dictated", {}, 8}};
    const ClipboardItem latin1{{"STRING", "dictated", {}, 8}, {"text/html", "<i>dictated</i>", {}, 8}};
    const std::vector<Case> cases = {
        {"UTF-8 text kept", CompositorKeeps::items, text, "UTF8_STRING", 0},
        {"plain text kept", CompositorKeeps::items, latin1, "STRING", 0},
        {"no compositor keeps items", CompositorKeeps::nothing, text, "UTF8_STRING", 1},
    };
    WindowManagerClient windowManager;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        X11Clipboard clipboard(nullptr, {}, X11Selection::clipboard, c.compositor);
        ASSERT_TRUE(eventually([&] { return clipboard.isConnected(); }));
        fdn::testing::runTask(clipboard.write(c.item));
        EXPECT_FALSE(windowManager.read("TARGETS").isEmpty());
        EXPECT_EQ(windowManager.read(c.keptTarget), QByteArray("dictated"));
        EXPECT_EQ(clipboard.ownTextFetches(), c.afterItsRead);
        EXPECT_EQ(readWithXclip(QString::fromLatin1(c.keptTarget)), QByteArray("dictated"));
        EXPECT_EQ(clipboard.ownTextFetches(), c.afterItsRead + 1);
        EXPECT_EQ(windowManager.read(c.keptTarget), QByteArray("dictated"));
        EXPECT_EQ(clipboard.ownTextFetches(), c.afterItsRead + 2);
    }
}

// Only the window manager's read is the compositor's: a paste before it counts, and a read of
// another text target of ours by the window manager is a paste it bridges.
TEST_F(X11ClipboardTest, AnotherClientsFirstReadOfTheKeptTextIsAFetch)
{
    WindowManagerClient windowManager;
    X11Clipboard clipboard(nullptr, {}, X11Selection::clipboard, CompositorKeeps::items);
    ASSERT_TRUE(eventually([&] { return clipboard.isConnected(); }));
    fdn::testing::runTask(clipboard.write({{"UTF8_STRING", "dictated", {}, 8}, {"text/html", "<i>d</i>", {}, 8}}));
    EXPECT_EQ(readWithXclip(QStringLiteral("UTF8_STRING")), QByteArray("dictated"));
    EXPECT_EQ(clipboard.ownTextFetches(), 1);
    EXPECT_EQ(windowManager.read("text/html"), QByteArray("<i>d</i>"));
    EXPECT_EQ(clipboard.ownTextFetches(), 2);
    // Each write gives the compositor its one read again.
    fdn::testing::runTask(clipboard.write({{"UTF8_STRING", "again", {}, 8}}));
    EXPECT_EQ(windowManager.read("UTF8_STRING"), QByteArray("again"));
    EXPECT_EQ(clipboard.ownTextFetches(), 0);
}

TEST_F(X11ClipboardTest, AHungOwnerCostsOnlyThePerTargetTimeout)
{
    X11Clipboard clipboard({}, ClipboardLimits{.perTargetTimeout = 300ms});
    startOwner({QStringLiteral("hang")});

    QElapsedTimer timer;
    timer.start();
    const ClipboardItem item = fdn::testing::runTask(clipboard.snapshot());

    EXPECT_TRUE(item.empty());
    EXPECT_GE(timer.elapsed(), 290);
    EXPECT_LT(timer.elapsed(), 300 + 200);
}

TEST_F(X11ClipboardTest, EveryOwnerChangeCountsOnceOurOwnReSetsIncluded)
{
    X11Clipboard clipboard;
    const qint64 start = clipboard.changeCount();
    const ClipboardItem payload{{"UTF8_STRING", "one", {}, 8}};

    EXPECT_EQ(fdn::testing::runTask(clipboard.write(payload)), start + 1);
    EXPECT_EQ(fdn::testing::runTask(clipboard.write(payload)), start + 2);
    startOwner({QStringLiteral("own")});
    EXPECT_TRUE(eventually([&] { return clipboard.changeCount() == start + 3; }));
}

TEST_F(X11ClipboardTest, TextLengthOfOursAtOnceOfAnotherOwnerFetchedOfAHungOneZero)
{
    // A hung owner's other waits are 5 s: a text length back within a second kept to its own 50 ms.
    X11Clipboard clipboard({}, ClipboardLimits{.perTargetTimeout = 5s, .textLengthTimeout = 50ms});
    fdn::testing::runTask(clipboard.write({{"UTF8_STRING", "caf\xc3\xa9", {}, 8}}));
    EXPECT_EQ(fdn::testing::runTask(clipboard.textLength()), 4);
    EXPECT_EQ(clipboard.textLengthNow(), 4);

    const qint64 ours = clipboard.changeCount();
    startOwner({QStringLiteral("own"), QString::fromUtf8("\xf0\x9f\x99\x82 hi")});
    ASSERT_TRUE(eventually([&] { return clipboard.changeCount() > ours; }));
    EXPECT_EQ(fdn::testing::runTask(clipboard.textLength()), 5);
    EXPECT_EQ(clipboard.textLengthNow(), 5);

    const qint64 theirs = clipboard.changeCount();
    startOwner({QStringLiteral("hang")});
    ASSERT_TRUE(eventually([&] { return clipboard.changeCount() > theirs; }));
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(fdn::testing::runTask(clipboard.textLength()), 0);
    EXPECT_LT(timer.elapsed(), 1000);
    timer.restart();
    EXPECT_EQ(clipboard.textLengthNow(), 0);
    EXPECT_LT(timer.elapsed(), 1000) << "the caller waits no longer than the time-out";
}

struct UsersAnswers
{
    ClipboardItem copyRoute;
    std::optional<ClipboardItem> writer;
    qint64 dictationLength = -1;
    ClipboardItem highlight;
};

// Awaits reads that were all started before it ran.
QCoro::Task<UsersAnswers> answersOf(QCoro::Task<ClipboardItem> copyRoute,
                                    QCoro::Task<std::optional<ClipboardItem>> writer,
                                    QCoro::Task<qint64> dictationLength, QCoro::Task<ClipboardItem> highlight)
{
    UsersAnswers answers;
    answers.copyRoute = co_await copyRoute;
    answers.writer = co_await writer;
    answers.dictationLength = co_await dictationLength;
    answers.highlight = co_await highlight;
    co_return answers;
}

// The process's features borrow one session clipboard: reads they start together on its one
// connection each end with their own whole answer, and what one of them writes is what the
// others find next.
TEST_F(X11ClipboardTest, UsersOfTheOneConnectionEachGetTheirOwnAnswer)
{
    const auto shared = std::make_shared<X11Clipboard>();
    ASSERT_TRUE(eventually([&] { return shared->isConnected(); }));
    QProcess* owner = startOwner({QStringLiteral("own")});
    const ClipboardItem theirs = expectedItem();
    const qint64 theirLength = QString::fromUtf8(textOf(theirs)).size();

    // All four are in flight on the clipboard's thread before the first answer is awaited.
    const UsersAnswers answers = fdn::testing::runTask(
        answersOf(shared->snapshot(), shared->completeSnapshot(), shared->textLength(), shared->snapshot()));

    EXPECT_EQ(answers.copyRoute, theirs);
    ASSERT_TRUE(answers.writer.has_value());
    EXPECT_EQ(*answers.writer, theirs);
    EXPECT_EQ(answers.dictationLength, theirLength);
    EXPECT_EQ(answers.highlight, theirs);

    const ClipboardItem pasted{{"UTF8_STRING", "dictated words", {}, 8}};
    const qint64 before = shared->changeCount();
    EXPECT_GT(fdn::testing::runTask(shared->write(pasted)), before);
    EXPECT_TRUE(owner->state() == QProcess::NotRunning || owner->waitForFinished(2000));
    EXPECT_EQ(shared->textLengthNow(), 14);
    const ClipboardItem seen = fdn::testing::runTask(shared->snapshot());
    EXPECT_EQ(textOf(seen), QByteArray("dictated words"));
}

TEST_F(X11ClipboardTest, AtQuitOurItemGoesToTheClipboardManager)
{
    auto clipboard = std::make_unique<X11Clipboard>();
    QProcess* manager = startOwner({QStringLiteral("manager")});
    fdn::testing::runTask(clipboard->write({{"UTF8_STRING", "kept after we quit", {}, 8}}));

    fdn::testing::runTask(clipboard->shutdown());

    // The pump above may already have read the answer into the process's buffer.
    ASSERT_TRUE(manager->bytesAvailable() > 0 || manager->waitForReadyRead(2000));
    EXPECT_EQ(manager->readAll().trimmed(), QByteArray("saved:kept after we quit"));
}

} // namespace
} // namespace Platform::Clipboard
