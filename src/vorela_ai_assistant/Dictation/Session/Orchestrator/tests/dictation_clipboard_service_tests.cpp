// The transcript copy over the in-memory clipboard.
#include "Dictation/Session/Orchestrator/dictation_clipboard_service.h"

#include "Foundation/testing/log_capture.h"
#include "Foundation/testing/run.h"
#include "Platform/Clipboard/fake_clipboard.h"

#include <gtest/gtest.h>

namespace vorela {
namespace {

using Platform::Clipboard::ClipboardFlavor;
using Platform::Clipboard::ClipboardItem;

class DictationClipboardServiceTest : public ::testing::Test
{
protected:
    // Nothing here sleeps on it: runs only drain posted work.
    fdn::FakeClock clock;
    void SetUp() override
    {
        ClipboardItem theirs;
        theirs.push_back(ClipboardFlavor{"UTF8_STRING", "what the user copied", {}, 8});
        theirs.push_back(ClipboardFlavor{"image/png", "png bytes", {}, 8});
        clipboard->copyFromOtherOwner(theirs);
    }
    void TearDown() override { fdn::testing::runUntilIdle(clock); }

    std::shared_ptr<Platform::Clipboard::FakeClipboard> clipboard =
        std::make_shared<Platform::Clipboard::FakeClipboard>();
    std::shared_ptr<fdn::testing::CapturedLogLines> logs = std::make_shared<fdn::testing::CapturedLogLines>();
    DictationClipboardService service{clipboard,
                                      fdn::Logger(QStringLiteral("com.vorela.ai-assistant.DictationClipboard"),
                                                  std::make_shared<fdn::testing::CapturingLogHandler>(logs))};
};

TEST_F(DictationClipboardServiceTest, NothingIsCopiedWhenDisabledOrBlank)
{
    struct Case
    {
        QString text;
        bool enabled;
    };
    const Case cases[] = {{QStringLiteral("hello"), false},
                          {QStringLiteral(" \n"), true},
                          {QString(), true},
                          {QStringLiteral("\t \r\n "), true}};
    for (const Case& c : cases) {
        EXPECT_FALSE(service.copyIfEnabled(c.text, c.enabled)) << c.text.toStdString();
        fdn::testing::runUntilIdle(clock);
    }
    EXPECT_EQ(clipboard->writes(), 0);
    EXPECT_FALSE(clipboard->ownedByUs());
    EXPECT_TRUE(logs->lines().isEmpty());
}

TEST_F(DictationClipboardServiceTest, TheTextReplacesTheClipboardAsPlainTextWithItsBlanks)
{
    EXPECT_TRUE(service.copyIfEnabled(QStringLiteral(" hello "), true));
    fdn::testing::runUntilIdle(clock);

    EXPECT_EQ(clipboard->writes(), 1);
    EXPECT_TRUE(clipboard->ownedByUs());
    const ClipboardItem item = clipboard->item();
    std::vector<QByteArray> targets;
    for (const ClipboardFlavor& flavor : item) {
        targets.push_back(flavor.target);
        EXPECT_EQ(flavor.data.toStdString(), " hello ") << flavor.target.toStdString();
    }
    // Only the text targets: nothing of what was there, and no concealed or password marker.
    EXPECT_EQ(targets, Platform::Clipboard::textTargets());

    const QStringList lines = logs->lines();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("Copied transcription to clipboard (7 characters)")))
        << lines[0].toStdString();
}

// A copy counts only once reading the clipboard back finds it; the user's item stays where the
// desktop refused ours.
TEST_F(DictationClipboardServiceTest, ACheckedCopyIsHeldOnlyWhereTheClipboardReadsItBack)
{
    struct Case
    {
        const char* name;
        QString text;
        bool enabled;
        bool desktopRefuses;
        bool held;
        int writes;
    };
    const Case cases[] = {
        {"taken", QStringLiteral("hello there"), true, false, true, 1},
        {"refused by the desktop", QStringLiteral("hello there"), true, true, false, 1},
        {"auto-copy off", QStringLiteral("hello there"), false, false, false, 0},
        {"blank", QStringLiteral(" \n"), true, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        const int writesBefore = clipboard->writes();
        clipboard->setRefusesWrites(c.desktopRefuses);
        EXPECT_EQ(fdn::testing::runTask(service.copyIfEnabledAndHeld(c.text, c.enabled), clock), c.held);
        EXPECT_EQ(clipboard->writes() - writesBefore, c.writes);
        EXPECT_EQ(clipboard->ownedByUs(), c.held);
        if (!c.held) {
            EXPECT_EQ(Platform::Clipboard::textOf(clipboard->item()), QByteArray("what the user copied"));
        }
    }
    EXPECT_EQ(logs->lines().filter(QStringLiteral("did not take")).size(), 1) << logs->lines().join('\n').toStdString();
}

TEST_F(DictationClipboardServiceTest, TextBeyondLatinKeepsEveryCharacter)
{
    const QString text = QString::fromUtf8("Grüße 👋 — 東京");
    EXPECT_TRUE(service.copyIfEnabled(text, true));
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(QString::fromUtf8(Platform::Clipboard::textOf(clipboard->item())), text);
}

} // namespace
} // namespace vorela
