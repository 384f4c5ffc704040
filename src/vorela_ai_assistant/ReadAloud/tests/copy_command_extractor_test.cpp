#include "ReadAloud/copy_command_extractor.h"

#include "read_aloud_test_support.h"

#include "Foundation/errors.h"
#include "Platform/Clipboard/fake_clipboard.h"

namespace vorela::readaloud {
namespace {

using namespace std::chrono_literals;
using namespace testing;
using Platform::Clipboard::ClipboardFlavor;
using Platform::Clipboard::ClipboardItem;
using Platform::Clipboard::FakeClipboard;

ClipboardItem textItem(const QByteArray& text)
{
    return {ClipboardFlavor{"UTF8_STRING", text, {}, 8}, ClipboardFlavor{"text/plain;charset=utf-8", text, {}, 8}};
}

// What the user had: text, an image and the concealed hint, each as its owner served it.
ClipboardItem usersItem()
{
    ClipboardItem item = textItem("the user's own");
    item.push_back(ClipboardFlavor{"image/png", QByteArray("\x89PNG\r\n\x1a\n\0\1", 10), {}, 8});
    item.push_back(ClipboardFlavor{"x-kde-passwordManagerHint", "secret", "UTF8_STRING", 8});
    return item;
}

// The application's answer to each copy command: what it puts on the clipboard, if anything.
class ScriptedApplication final : public CopyChordSender
{
public:
    explicit ScriptedApplication(FakeClipboard& clipboard) : m_clipboard(clipboard) {}

    QCoro::Task<bool> sendCopy() override
    {
        ++chords;
        guardedAtChord.push_back(m_clipboard.guardedItem());
        copy(onChord);
        co_return true;
    }
    void copy(const std::optional<ClipboardItem>& item)
    {
        if (item)
            m_clipboard.copyFromOtherOwner(*item);
    }

    std::optional<ClipboardItem> onChord;
    int chords = 0;
    // What a guard held for the user as each chord went out.
    std::vector<std::optional<ClipboardItem>> guardedAtChord;

private:
    FakeClipboard& m_clipboard;
};

class CopyCommandExtractorTest : public ScriptedAppTest
{
protected:
    CopyCommandExtractorTest()
    {
        clipboard->copyFromOtherOwner(usersItem());
        set(application().element.path, QStringLiteral("AXMenuBar"), handle("/bar"));
        node("/bar", "AXMenuBar", {"/edit"});
        node("/edit", "AXMenu", {"/copy"});
        set("/edit", QStringLiteral("AXTitle"), QStringLiteral("Edit"));
        node("/copy", "AXMenuItem");
        set("/copy", QStringLiteral("AXTitle"), QStringLiteral("Copy"));
        set("/copy", QStringLiteral("AXMenuItemCmdChar"), QStringLiteral("C"));
    }
    void withoutMenu() { fail(application().element.path, QStringLiteral("AXMenuBar"), Bus::Status::noValue); }
    PasteboardExtraction extract(const QString& bundleID = QStringLiteral("org.gnome.TextEditor"),
                                 std::stop_token token = {})
    {
        return run(extractor.getPasteboardContent(application(), bundleID, token));
    }
    void expectClipboardRestored()
    {
        EXPECT_EQ(clipboard->item(), usersItem());
        EXPECT_EQ(clipboard->writes(), 1);
        EXPECT_EQ(clipboard->restores(), 1) << "given back as a restore, which outlives us";
    }

    std::shared_ptr<FakeClipboard> clipboard = std::make_shared<FakeClipboard>();
    fdn::Logger logger{QStringLiteral("test")};
    SystemPasteboardService pasteboard{clipboard, logger};
    ScriptedApplication app{*clipboard};
    CopyCommandExtractor extractor{pasteboard, browser, app, {}, logger, clock};
};

TEST_F(CopyCommandExtractorTest, aMenuPressThatCopiesNeedsNoKeystroke)
{
    // The press lands on the fake at once; the application's copy follows it.
    bus.setLatency(appBus, 0ms);
    auto pressCopies = [this] { app.copy(textItem("line one\r\nline two\rthree")); };
    const auto watch = clipboard->changeCount();
    fdn::spawn([this, pressCopies]() -> QCoro::Task<void> {
        co_await clock.sleep(5ms);
        pressCopies();
    });
    const PasteboardExtraction result = extract();
    ASSERT_TRUE(result.content);
    EXPECT_EQ(result.content->value, QStringLiteral("line one\nline two\nthree"));
    EXPECT_EQ(result.attempt, PasteboardAttempt::axMenu);
    EXPECT_EQ(result.delivery, CmdCDelivery::notAttempted);
    EXPECT_EQ(app.chords, 0);
    EXPECT_GT(clipboard->changeCount(), watch);
    expectClipboardRestored();
}

TEST_F(CopyCommandExtractorTest, aPressThatCopiesNothingCostsAWindowThenTheKeystrokeLands)
{
    app.onChord = textItem("   ");
    const fdn::UptimeInstant start = clock.uptimeNow();
    const PasteboardExtraction result = extract();
    EXPECT_GE(clock.uptimeNow() - start, 330ms);
    ASSERT_TRUE(result.content);
    EXPECT_EQ(result.content->value, QStringLiteral("   ")) << "white space is kept";
    EXPECT_EQ(result.attempt, PasteboardAttempt::cmdC);
    EXPECT_EQ(result.delivery, CmdCDelivery::landed);
    EXPECT_EQ(app.chords, 1);
    expectClipboardRestored();
}

TEST_F(CopyCommandExtractorTest, nothingLostWhateverTheCopyDid)
{
    struct Case
    {
        const char* name;
        std::optional<ClipboardItem> copied;
        CmdCDelivery delivery;
        int writes;
    };
    ClipboardItem image{ClipboardFlavor{"image/png", QByteArray("\x89PNG", 4), {}, 8}};
    const QList<Case> cases = {
        {"no copy", std::nullopt, CmdCDelivery::dropped, 0},
        {"an image copy", image, CmdCDelivery::changedNoString, 1},
    };
    for (const Case& c : cases) {
        clipboard = std::make_shared<FakeClipboard>();
        clipboard->copyFromOtherOwner(usersItem());
        SystemPasteboardService service{clipboard, logger};
        ScriptedApplication target{*clipboard};
        target.onChord = c.copied;
        CopyCommandExtractor copier{service, browser, target, {}, logger, clock};
        withoutMenu();
        const qint64 before = clipboard->changeCount();
        const PasteboardExtraction result = run(copier.getPasteboardContent(application(), QString(), {}));
        EXPECT_EQ(result, (PasteboardExtraction{std::nullopt, std::nullopt, c.delivery})) << c.name;
        EXPECT_EQ(clipboard->item(), usersItem()) << c.name;
        EXPECT_EQ(clipboard->writes(), c.writes) << c.name;
        if (c.writes == 0) {
            EXPECT_EQ(clipboard->changeCount(), before) << c.name;
        }
    }
}

// Killed between the chord and the restore, the user's item must already be with a guard that
// outlives us: it is handed over before the chord goes out, and released once it is given back.
TEST_F(CopyCommandExtractorTest, theUsersItemIsGuardedBeforeTheKeystrokeAndReleasedAfterTheRestore)
{
    withoutMenu();
    app.onChord = textItem("copied");
    const PasteboardExtraction result = extract();
    ASSERT_TRUE(result.content);
    ASSERT_EQ(app.guardedAtChord.size(), 1u);
    EXPECT_EQ(app.guardedAtChord[0], std::optional(usersItem()));
    EXPECT_EQ(clipboard->guardedItem(), std::nullopt) << "the guard outlived the reading";
    expectClipboardRestored();
}

// What cannot be read whole cannot be put back, and what no keeper can hold (no process can start
// for it) would be lost with us: no copy over either.
TEST_F(CopyCommandExtractorTest, noCopyOverAClipboardThatCannotBeReadWholeOrKept)
{
    struct Case
    {
        const char* name;
        bool incomplete;
        bool keeperUnavailable;
    };
    for (const Case& c : {Case{"not read whole", true, false}, Case{"no keeper can start", false, true}}) {
        SCOPED_TRACE(c.name);
        clipboard->setSnapshotIncomplete(c.incomplete);
        clipboard->setKeeperUnavailable(c.keeperUnavailable);
        app.onChord = textItem("copied");
        const PasteboardExtraction result = extract();
        PasteboardExtraction expected;
        expected.clipboardUnkept = c.keeperUnavailable;
        EXPECT_EQ(result, expected);
        EXPECT_EQ(app.chords, 0);
        EXPECT_EQ(pressedPaths(), QStringList{});
        EXPECT_EQ(clipboard->writes(), 0);
        EXPECT_EQ(clipboard->item(), usersItem());
    }
}

TEST_F(CopyCommandExtractorTest, cancellationRestoresOnceAndPassesOn)
{
    withoutMenu();
    app.onChord = std::nullopt;
    std::stop_source stop;
    fdn::spawn([this, &stop]() -> QCoro::Task<void> {
        co_await clock.sleep(30ms);
        clipboard->copyFromOtherOwner(ClipboardItem{ClipboardFlavor{"image/png", "late", {}, 8}});
        stop.request_stop();
    });
    EXPECT_THROW(extract(QString(), stop.get_token()), fdn::CancellationError);
    expectClipboardRestored();
}

TEST_F(CopyCommandExtractorTest, keystrokeFirstApplicationsGetTheChordFirst)
{
    app.onChord = textItem("chat line");
    const PasteboardExtraction chat = extract(QStringLiteral("com.WhatsApp.Desktop"));
    EXPECT_EQ(chat.attempt, PasteboardAttempt::cmdC);
    EXPECT_EQ(pressedPaths(), QStringList{});
}

// Ctrl+C (and xterm's Ctrl+Shift+C) interrupts the program running in a terminal.
TEST_F(CopyCommandExtractorTest, noChordReachesATerminalOrAnApplicationOffTheBus)
{
    struct Case
    {
        const char* name;
        QString bundleID;
        bool focusedTerminal;
        bool onTheBus;
    };
    const QList<Case> cases = {
        {"terminal by id", QStringLiteral("org.gnome.Terminal"), false, true},
        {"terminal by window class", QStringLiteral("URxvt"), false, true},
        {"terminal focused deep inside", QStringLiteral("org.kde.kate"), true, true},
        {"off the bus", QStringLiteral("org.example.Editor"), false, false},
    };
    withoutMenu();
    for (const Case& c : cases) {
        ScriptedApplication target{*clipboard};
        target.onChord = textItem("ls -l");
        auto probe = [focused = c.focusedTerminal](AXElementRef) -> QCoro::Task<bool> { co_return focused; };
        CopyCommandExtractor copier{pasteboard, browser, target, probe, logger, clock};
        AXElementRef application = this->application();
        if (!c.onTheBus)
            application.element = {};
        const int writes = clipboard->writes();
        const PasteboardExtraction result = run(copier.getPasteboardContent(application, c.bundleID, {}));
        EXPECT_EQ(target.chords, 0) << c.name;
        EXPECT_EQ(result.content, std::nullopt) << c.name;
        EXPECT_EQ(result.delivery, CmdCDelivery::notAttempted) << c.name;
        EXPECT_EQ(clipboard->item(), usersItem()) << c.name;
        EXPECT_EQ(clipboard->writes(), writes) << c.name;
    }
}

TEST_F(CopyCommandExtractorTest, aCopiedWebAddressAnywhereIsALink)
{
    withoutMenu();
    app.onChord = textItem("read www.example.org later");
    const PasteboardExtraction result = extract();
    ASSERT_TRUE(result.content);
    EXPECT_EQ(result.content->mimeType, CSContentMimeType::url);
}

} // namespace
} // namespace vorela::readaloud
