// The clipboard keeper against a real X server: a process that borrowed the user's clipboard
// and gave it back is killed at random moments, and the user's item stays on the clipboard byte
// for byte; the keeper gives way to the user's next copy, to a newer keeper and to a closed
// display. An owner that ends, the keeper or we at quit, first finishes the pastes reading it.

#include "Platform/Clipboard/clipboard_keeper.h"
#include "Platform/Clipboard/x11_clipboard.h"

#include "Foundation/shutdown.h"
#include "Foundation/testing/desktop.h"
#include "Foundation/testing/desktop_run.h"
#include "Foundation/testing/run.h"

#include "xcb_test_atom.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <random>
#include <thread>

#include <poll.h>

#include <signal.h>
#include <unistd.h>

namespace Platform::Clipboard {
namespace {

using namespace std::chrono_literals;
using fdn::testing::eventually;
using fdn::testing::runTask;

// What the user copied: text, a password manager's secret hint, binary and 32-bit data, and a
// target large enough to travel in INCR chunks. Types are named as a reader sees them.
ClipboardItem userItem(int round)
{
    const QByteArray text = "the user's words, round " + QByteArray::number(round) + " \xc3\xa9\xe2\x82\xac";
    QByteArray large(300 * 1024, '\0');
    for (qsizetype i = 0; i < large.size(); ++i)
        large[i] = char((i * 131 + i / 7 + round) & 0xff);
    const QByteArray numbers("\x01\x00\x00\x00\xff\xff\xff\x7f", 8);
    return {{"UTF8_STRING", text, "UTF8_STRING", 8},
            {"text/plain", text, "text/plain", 8},
            {"x-kde-passwordManagerHint", "secret", "x-kde-passwordManagerHint", 8},
            {"application/x-vorela-numbers", numbers, "INTEGER", 32},
            {"application/octet-stream", large, "application/octet-stream", 8}};
}

// The keepers started from the restorer program that are still running.
int runningKeepers()
{
    int count = 0;
    const QString restorer = QFileInfo(QStringLiteral(VORELA_CLIPBOARD_TEST_RESTORER)).canonicalFilePath();
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (!cmdline.open(QIODevice::ReadOnly) || !cmdline.readAll().contains(clipboardKeeperArgument))
            continue;
        QFile status(QStringLiteral("/proc/%1/stat").arg(pid));
        const bool zombie = status.open(QIODevice::ReadOnly) && status.readAll().contains(") Z ");
        if (!zombie && QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).canonicalFilePath() == restorer
            && fdn::testing::inThisDesktopRun(pid.toLongLong()))
            ++count;
    }
    return count;
}

// A paste reading one target on a connection of its own, one step of an INCR transfer at a time,
// so that the clipboard can change hands between two steps.
class StepwiseReader
{
public:
    StepwiseReader() : m_connection(xcb_connect(nullptr, nullptr))
    {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        m_window = xcb_generate_id(m_connection);
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, screen->root_visual, XCB_CW_EVENT_MASK, &mask);
        m_property = atom("VORELA_TEST_PASTE");
    }
    ~StepwiseReader() { xcb_disconnect(m_connection); }
    StepwiseReader(const StepwiseReader&) = delete;
    StepwiseReader& operator=(const StepwiseReader&) = delete;

    xcb_atom_t atom(const QByteArray& name) { return internedAtom(m_connection, name); }

    // Asks the clipboard's owner for `target`: the type of the value it answered with (None: it
    // refused), nothing when no answer came in time.
    std::optional<xcb_atom_t> ask(const QByteArray& target, std::chrono::milliseconds limit)
    {
        xcb_convert_selection(m_connection, m_window, atom("CLIPBOARD"), atom(target), m_property, XCB_CURRENT_TIME);
        xcb_generic_event_t* event = waitFor(XCB_SELECTION_NOTIFY, limit);
        if (!event)
            return std::nullopt;
        const bool refused = reinterpret_cast<xcb_selection_notify_event_t*>(event)->property == XCB_ATOM_NONE;
        std::free(event);
        if (refused)
            return xcb_atom_t(XCB_ATOM_NONE);
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, m_window, m_property, XCB_GET_PROPERTY_TYPE_ANY, 0, 0),
            nullptr);
        const xcb_atom_t type = reply ? reply->type : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return type;
    }

    // Takes the value in our property, which deletes it: an INCR owner then sends the next chunk.
    QByteArray take()
    {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            m_connection,
            xcb_get_property(m_connection, 1, m_window, m_property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 20), nullptr);
        QByteArray value = reply
            ? QByteArray(static_cast<const char*>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply))
            : QByteArray();
        std::free(reply);
        // Every notice up to our deletion is about values already taken.
        std::free(waitFor(XCB_PROPERTY_NOTIFY, 1s, XCB_PROPERTY_DELETE));
        return value;
    }

    // Whether the owner put a new value in our property within `limit`.
    bool nextValueCame(std::chrono::milliseconds limit)
    {
        xcb_generic_event_t* event = waitFor(XCB_PROPERTY_NOTIFY, limit, XCB_PROPERTY_NEW_VALUE);
        std::free(event);
        return event != nullptr;
    }

private:
    // The first event of `type` (for property notices, of our property in `state`), dropping the
    // others; null at the time-out.
    xcb_generic_event_t* waitFor(uint8_t type, std::chrono::milliseconds limit, int state = -1)
    {
        xcb_flush(m_connection);
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
                bool wanted = (event->response_type & 0x7f) == type;
                if (wanted && type == XCB_PROPERTY_NOTIFY) {
                    const auto* notify = reinterpret_cast<xcb_property_notify_event_t*>(event);
                    wanted = notify->atom == m_property && notify->state == state;
                }
                if (wanted)
                    return event;
                std::free(event);
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline
                                                                                    - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return nullptr;
            pollfd fd{xcb_get_file_descriptor(m_connection), POLLIN, 0};
            ::poll(&fd, 1, int(left.count()));
        }
    }

    xcb_connection_t* m_connection;
    xcb_window_t m_window = 0;
    xcb_atom_t m_property = 0;
};

class ClipboardKeeperTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!fdn::testing::hasXDisplay())
            GTEST_SKIP() << "needs an X display (scripts/headless-desktop)";
    }
    void TearDown() override
    {
        // A copy of our own ends the keepers; stopping then leaves the clipboard empty.
        runTask(user->write({{"UTF8_STRING", "done", {}, 8}}));
        EXPECT_TRUE(eventually([] { return runningKeepers() == 0; }));
        user->stop();
    }

    // Starts the restorer; returns once it printed `said` (it gave the user's item back).
    std::unique_ptr<QProcess> borrowAndGiveBack(
        const QStringList& arguments = {},
        const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
        const QByteArray& said = "restored")
    {
        auto restorer = std::make_unique<QProcess>();
        restorer->setProcessEnvironment(environment);
        restorer->start(QStringLiteral(VORELA_CLIPBOARD_TEST_RESTORER), arguments);
        EXPECT_TRUE(restorer->waitForReadyRead(5000));
        EXPECT_EQ(restorer->readAll().trimmed(), said);
        return restorer;
    }

    // The user's large item read from its keeper by a paste that has taken `stepsBefore` steps of
    // the INCR transfer when the user copies something else.
    void pasteWhileTheUserCopies(int stepsBefore)
    {
        const ClipboardItem item = userItem(stepsBefore);
        runTask(user->write(item));
        std::unique_ptr<QProcess> restorer = borrowAndGiveBack();
        ASSERT_TRUE(eventually([] { return runningKeepers() == 1; }));
        killHard(*restorer);
        // The restorer is gone: whoever serves the item now is its keeper.
        ASSERT_TRUE(eventually([&] { return runTask(reader.snapshot()) == item; }, 3s));

        StepwiseReader paste;
        ASSERT_EQ(paste.ask("application/octet-stream", 3s), paste.atom("INCR"));
        QByteArray received;
        if (stepsBefore > 0) {
            paste.take();
            ASSERT_TRUE(paste.nextValueCame(3s));
        }
        runTask(user->write({{"UTF8_STRING", "copied during the paste", {}, 8}}));
        // Time enough for a keeper that left at its SelectionClear to be gone.
        std::this_thread::sleep_for(300ms);
        // What waits in our property goes first: the INCR announcement, or the first chunk.
        const QByteArray waiting = paste.take();
        if (stepsBefore > 0)
            received += waiting;
        for (;;) {
            ASSERT_TRUE(paste.nextValueCame(3s)) << "the transfer stopped after " << received.size() << " bytes";
            const QByteArray chunk = paste.take();
            if (chunk.isEmpty())
                break;
            received += chunk;
        }
        EXPECT_EQ(received, item.back().data);
        EXPECT_TRUE(eventually([] { return runningKeepers() == 0; }, 3s)) << "the keeper ends once it has served";
    }

    // What a paste of the large target of `item` (which we own) gets when it has taken its first
    // chunk as we quit (after that step, a restore's keeper takes the clipboard over: `restoreFirst`),
    // reading the rest from another thread as a pasting application would. `shutdownTook`: how
    // long the quit took.
    QByteArray pasteWhileWeQuit(X11Clipboard& ours, const ClipboardItem& item, bool restoreFirst,
                                std::chrono::milliseconds* shutdownTook = nullptr)
    {
        StepwiseReader paste;
        if (paste.ask(item.back().target, 3s) != paste.atom("INCR"))
            return "(no INCR transfer)";
        paste.take();
        if (!paste.nextValueCame(3s))
            return "(no first chunk)";
        QByteArray received = paste.take();
        if (restoreFirst) {
            setClipboardKeeperProgram(VORELA_CLIPBOARD_TEST_RESTORER);
            runTask(ours.restore(userItem(0)));
            setClipboardKeeperProgram({});
            if (!eventually([&] { return runningKeepers() == 1 && runTask(reader.snapshot()) == userItem(0); }, 3s))
                return "(the keeper did not take the clipboard over)";
        }
        std::thread rest([&] {
            // The quit is under way by now.
            std::this_thread::sleep_for(300ms);
            while (paste.nextValueCame(3s)) {
                const QByteArray chunk = paste.take();
                if (chunk.isEmpty())
                    return;
                received += chunk;
            }
            received += "(the transfer stopped)";
        });
        const auto started = std::chrono::steady_clock::now();
        runTask(ours.shutdown());
        if (shutdownTook)
            *shutdownTook = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now()
                                                                                  - started);
        rest.join();
        return received;
    }

    static void killHard(QProcess& process)
    {
        ::kill(pid_t(process.processId()), SIGKILL);
        process.waitForFinished(2000);
    }

    std::shared_ptr<X11Clipboard> user = std::make_shared<X11Clipboard>();
    X11Clipboard reader;
};

TEST(KeeperHandOverTest, EveryFlavorCrossesByteExactAndOnlyAWholeEncodingDecodes)
{
    const KeeperHandOver handOver{{{"UTF8_STRING", "text", {}, 8},
                                   {"x-kde-passwordManagerHint", "secret", "x-kde-passwordManagerHint", 8},
                                   {"application/x-empty", "", {}, 8},
                                   {"application/x-vorela-numbers", QByteArray("\0\0\0\x01", 4), "INTEGER", 32}},
                                  0x2a00005,
                                  0x1c00002};
    const QByteArray encoded = encodeKeeperHandOver(handOver);

    EXPECT_EQ(decodeKeeperHandOver(encoded), handOver);
    EXPECT_EQ(decodeKeeperHandOver(encodeKeeperHandOver({})), KeeperHandOver{});
    for (qsizetype cut = 0; cut < encoded.size(); ++cut)
        ASSERT_EQ(decodeKeeperHandOver(encoded.left(cut)), std::nullopt) << cut;
    EXPECT_EQ(decodeKeeperHandOver(encoded + "x"), std::nullopt);
}

TEST_F(ClipboardKeeperTest, KilledAtRandomMomentsAfterGivingTheClipboardBackNoneIsLost)
{
    std::random_device seed;
    const unsigned seedValue = seed();
    std::mt19937 random(seedValue);
    std::uniform_int_distribution<int> delayMs(0, 150);
    int lost = 0;
    for (int round = 0; round < 20; ++round) {
        const ClipboardItem item = userItem(round);
        runTask(user->write(item));
        std::unique_ptr<QProcess> restorer = borrowAndGiveBack();
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs(random)));
        killHard(*restorer);

        if (!eventually([&] { return runTask(reader.snapshot()) == item; }, 3s))
            ++lost;
        EXPECT_TRUE(eventually([] { return runningKeepers() <= 1; })) << "one keeper at a time";
    }
    EXPECT_EQ(lost, 0) << "seed " << seedValue;
}

// The guard of a reading's copy: the process is killed after the application's copy took the
// clipboard and before any restore. The guard gives the user's item back, also one the process
// served itself (its features share one clipboard); it leaves alone a clipboard the copy never
// reached, and a dismissed guard gives nothing back.
TEST_F(ClipboardKeeperTest, AGuardGivesTheUsersItemBackOnlyWhenKilledAfterTheCopyTookTheClipboard)
{
    struct Case
    {
        const char* name;
        const char* mode;
        bool copyLands;
        bool givenBack;
    };
    const ClipboardItem copied{{"UTF8_STRING", "the selection the application copied", "UTF8_STRING", 8}};
    const std::vector<Case> cases{
        {"killed after the copy", "guard", true, true},
        {"killed before the copy", "guard", false, false},
        {"dismissed, then the copy", "dismiss", true, false},
        {"our own item, killed after the copy", "own-guard", true, true},
    };
    X11Clipboard application;
    for (int round = 0; round < int(cases.size()); ++round) {
        const Case& c = cases[size_t(round)];
        SCOPED_TRACE(c.name);
        const ClipboardItem item = userItem(round);
        runTask(user->write(item));
        std::unique_ptr<QProcess> guarded = borrowAndGiveBack(
            {QString::fromLatin1(c.mode)}, QProcessEnvironment::systemEnvironment(),
            c.mode == QByteArray("dismiss") ? "dismissed" : "guarded");
        if (c.copyLands)
            runTask(application.write(copied));
        killHard(*guarded);

        const ClipboardItem expected = c.copyLands && !c.givenBack ? copied : item;
        EXPECT_TRUE(eventually([&] { return runTask(reader.snapshot()) == expected; }, 3s));
        // A guard that gave the item back serves it from then on; any other has ended.
        EXPECT_TRUE(eventually([&] { return runningKeepers() == (c.givenBack ? 1 : 0); }, 3s));
    }
    application.stop();
}

// A paste is reading the user's large item from the keeper in INCR chunks when the user copies
// something else: the keeper sends the rest of that item before it ends, whether the paste had
// taken no chunk yet or had one waiting.
TEST_F(ClipboardKeeperTest, TheKeeperFinishesAPasteUnderWayBeforeItGivesWayToTheNextCopy)
{
    for (const int stepsBefore : {0, 1}) {
        SCOPED_TRACE(stepsBefore);
        pasteWhileTheUserCopies(stepsBefore);
    }
}

// The user pastes a large item of ours (an image) and we quit part way through the paste's INCR
// transfer: the paste gets every byte, with or without a clipboard manager to hand our item to,
// and when our restore's keeper has taken the clipboard over meanwhile.
TEST_F(ClipboardKeeperTest, APasteUnderWayGetsEveryByteOfOurItemThoughWeQuit)
{
    enum class Meanwhile { nothing, aClipboardManagerRuns, ourRestoresKeeperTookTheClipboard };
    const std::pair<const char*, Meanwhile> cases[] = {
        {"no clipboard manager", Meanwhile::nothing},
        {"a clipboard manager keeps our item", Meanwhile::aClipboardManagerRuns},
        {"our restore's keeper took the clipboard over", Meanwhile::ourRestoresKeeperTookTheClipboard},
    };
    QByteArray image(900 * 1024, '\0');
    for (qsizetype i = 0; i < image.size(); ++i)
        image[i] = char((i * 29 + i / 13) & 0xff);
    const ClipboardItem item{{"UTF8_STRING", "dictated words", "UTF8_STRING", 8}, {"image/png", image, "image/png", 8}};
    for (const auto& [name, meanwhile] : cases) {
        SCOPED_TRACE(name);
        const bool managed = meanwhile == Meanwhile::aClipboardManagerRuns;
        QProcess manager;
        if (managed) {
            manager.start(QStringLiteral(VORELA_CLIPBOARD_TEST_OWNER), {QStringLiteral("manager")});
            ASSERT_TRUE(manager.waitForReadyRead(5000));
            ASSERT_TRUE(manager.readAll().startsWith("ready"));
        }
        X11Clipboard ours;
        runTask(ours.write(item));
        const QByteArray received = pasteWhileWeQuit(ours, item,
                                                     meanwhile == Meanwhile::ourRestoresKeeperTookTheClipboard);
        EXPECT_EQ(received.size(), image.size());
        EXPECT_TRUE(received == image) << "the paste got other bytes than the image's";
        if (managed) {
            EXPECT_TRUE(manager.bytesAvailable() > 0 || manager.waitForReadyRead(2000));
            EXPECT_EQ(manager.readAll().trimmed(), QByteArray("saved:dictated words"));
            manager.kill();
            manager.waitForFinished(2000);
        }
    }
}

// Of two pastes under way as we quit, one stops reading: the other still gets every byte, and the
// stalled one holds the quit no longer than the shutdown sequence gives its step.
TEST_F(ClipboardKeeperTest, APasteThatStopsReadingHoldsTheQuitNoLongerThanItsStep)
{
    QByteArray text(700 * 1024, 'w');
    for (qsizetype i = 0; i < text.size(); i += 7)
        text[i] = ' ';
    const ClipboardItem item{{"UTF8_STRING", text, "UTF8_STRING", 8}};
    X11Clipboard ours;
    runTask(ours.write(item));
    // Takes its first chunk and no other.
    StepwiseReader stalled;
    ASSERT_EQ(stalled.ask("UTF8_STRING", 3s), stalled.atom("INCR"));
    stalled.take();
    ASSERT_TRUE(stalled.nextValueCame(3s));

    std::chrono::milliseconds took{};
    const QByteArray received = pasteWhileWeQuit(ours, item, false, &took);

    EXPECT_TRUE(received == text) << "the reading paste got " << received.size() << " bytes of " << text.size();
    EXPECT_LT(took, fdn::ShutdownSequence::stepBound);
}

// A picture the pill's Restore clipboard gave back, read back to tell the user whether it took.
// Its large flavor is more than this read-back takes whole (a small read cap stands in for a
// read that would not end in time), so the verdict rests on the owner's own answers or on a
// comparison that reads no further than each flavor: "given back" only where the owner serves
// every byte of it, never as a text paste of ours.
TEST_F(ClipboardKeeperTest, ARestoredPictureReadsBackAsGivenBackOnlyWhereItsOwnerServesItWhole)
{
    enum class Then { nothing, keeperTookOver, managerTookOver, managerAlteredIt, ownerStoppedAnswering, userCopied };
    struct Case
    {
        const char* name;
        Then then;
        bool givenBack;
    };
    const Case cases[] = {
        {"we still serve it", Then::nothing, true},
        {"our keeper took it over", Then::keeperTookOver, true},
        {"a clipboard manager took it over", Then::managerTookOver, true},
        {"a clipboard manager serves one byte of it changed", Then::managerAlteredIt, false},
        {"the owner that took it over never answers", Then::ownerStoppedAnswering, false},
        {"the user copied something else since", Then::userCopied, false},
    };
    QByteArray png(1024 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < png.size(); ++i)
        png[i] = char((i * 7 + i / 251) & 0xff);
    const ClipboardItem picture{{"image/png", png, "image/png", 8},
                                {"image/bmp", png.left(300 * 1024), "image/bmp", 8},
                                {"text/uri-list", "file:///home/user/panorama.png\r\n", "text/uri-list", 8}};
    ClipboardLimits limits;
    limits.maxBytesPerTarget = 64 * 1024;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        X11Clipboard ours(nullptr, limits);
        runTask(ours.write({{"UTF8_STRING", "dictated words", "UTF8_STRING", 8}}));
        const quint32 ourWindow = runTask(reader.owner());
        setClipboardKeeperProgram(c.then == Then::nothing ? QByteArray() : QByteArray(VORELA_CLIPBOARD_TEST_RESTORER));
        runTask(ours.restore(picture));
        setClipboardKeeperProgram({});
        X11Clipboard manager;
        if (c.then != Then::nothing) {
            ASSERT_TRUE(eventually(
                [&] {
                const quint32 owner = runTask(reader.owner());
                return owner != 0 && owner != ourWindow;
                },
                3s));
        }
        if (c.then == Then::managerTookOver || c.then == Then::managerAlteredIt) {
            std::optional<ClipboardItem> kept = runTask(manager.completeSnapshot());
            ASSERT_TRUE(kept.has_value());
            ASSERT_EQ(*kept, picture);
            if (c.then == Then::managerAlteredIt)
                kept->front().data[kept->front().data.size() - 1] ^= 1;
            runTask(manager.write(*kept));
        }
        QProcess hung;
        if (c.then == Then::ownerStoppedAnswering) {
            hung.start(QStringLiteral(VORELA_CLIPBOARD_TEST_OWNER), {QStringLiteral("hang")});
            ASSERT_TRUE(hung.waitForReadyRead(5000));
            ASSERT_TRUE(hung.readAll().startsWith("ready"));
        }
        if (c.then == Then::userCopied)
            runTask(user->write({{"UTF8_STRING", "copied since", "UTF8_STRING", 8}}));

        EXPECT_EQ(runTask(ours.holdsItem(picture)), c.givenBack);
        EXPECT_EQ(ours.ownTextFetches(), 0);
        hung.kill();
        hung.waitForFinished(2000);
        manager.stop();
        ours.stop();
    }
}

TEST_F(ClipboardKeeperTest, TheUsersNextCopyWinsAndEndsTheKeeper)
{
    runTask(user->write(userItem(1)));
    std::unique_ptr<QProcess> restorer = borrowAndGiveBack();
    // At once: the keeper may not have taken over yet, and must not take over this copy.
    const ClipboardItem copied{{"UTF8_STRING", "copied right after", "UTF8_STRING", 8}};
    runTask(user->write(copied));
    killHard(*restorer);

    EXPECT_TRUE(eventually([] { return runningKeepers() == 0; }));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(runTask(reader.snapshot()), copied);
}

TEST_F(ClipboardKeeperTest, ANewerRestoreEndsTheOlderKeeper)
{
    runTask(user->write(userItem(1)));
    std::unique_ptr<QProcess> first = borrowAndGiveBack();
    ASSERT_TRUE(eventually([] { return runningKeepers() == 1; }));
    // The second borrows from the first keeper and gives the same item back.
    std::unique_ptr<QProcess> second = borrowAndGiveBack();
    killHard(*first);
    killHard(*second);

    EXPECT_TRUE(eventually([&] { return runTask(reader.snapshot()) == userItem(1); }, 3s));
    EXPECT_TRUE(eventually([] { return runningKeepers() == 1; }));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(runningKeepers(), 1);
}

TEST_F(ClipboardKeeperTest, TheKeeperEndsWithItsDisplay)
{
    QProcess server;
    server.setProcessChannelMode(QProcess::SeparateChannels);
    server.start(QStringLiteral("Xvfb"),
                 {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                  QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("64x64x24")});
    ASSERT_TRUE(server.waitForReadyRead(10000));
    const QByteArray display = ":" + server.readAllStandardOutput().trimmed();
    {
        X11Clipboard owner(display.constData());
        runTask(owner.write(userItem(2)));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display));
        std::unique_ptr<QProcess> restorer = borrowAndGiveBack({}, environment);
        killHard(*restorer);
        X11Clipboard other(display.constData());
        EXPECT_TRUE(eventually([&] { return runTask(other.snapshot()) == userItem(2); }, 3s));
        owner.stop();
        other.stop();
    }
    ASSERT_EQ(runningKeepers(), 1);

    server.terminate();
    server.waitForFinished(5000);
    EXPECT_TRUE(eventually([] { return runningKeepers() == 0; }));
}

} // namespace
} // namespace Platform::Clipboard
