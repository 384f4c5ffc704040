// Dictation insertion through the composition's writer over the real desktop: the clipboard held
// by another program (text, an image and a large target), a GTK3 or Qt 6 text field in front,
// synthetic Ctrl+V. The text lands verified in the field and the user's clipboard comes back
// byte-exact.
#include "AccessibilityKit/ax_writer.h"
#include "ax_desktop_write_fixture.h"

#include "../../Platform/Clipboard/tests/clipboard_test_payload.h"
#include "Foundation/testing/run.h"
#include "Platform/Clipboard/x11_clipboard.h"
#include "Platform/Input/keyboard_input.h"

#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

namespace AccessibilityKit {
namespace {

using namespace std::chrono_literals;
using Platform::Accessibility::testing::TextTarget;
using Platform::Clipboard::X11Clipboard;

constexpr auto settleTimeout = 10s;

bool waitUntil(const std::function<bool()>& done)
{
    return testing::pollUntil(done, settleTimeout);
}

// What another client reads now, through a connection of its own.
ClipboardSnapshot readAsAnotherClient()
{
    fdn::FakeClock clock;
    auto other = std::make_shared<SystemPasteboard>(std::make_shared<X11Clipboard>());
    return fdn::testing::runTask(
        ClipboardSnapshot::capture(other, ClipboardSnapshot::defaultMaxBytesPerFlavor, std::nullopt), clock);
}

struct TargetProgram
{
    const char* name;
    const char* path;
    bool qt;
};

class WriterDesktopFixture : public testing::DesktopCompositionTest
{
protected:
    void TearDown() override
    {
        composition.reset();
        if (owner.state() != QProcess::NotRunning) {
            owner.kill();
            owner.waitForFinished(2000);
        }
    }

    // The field's program started and focused, in front, with the composition following it.
    void startInFront(TextTarget& editor, const QString& program, const QStringList& arguments,
                      const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
    {
        ASSERT_TRUE(startFocused(editor, program, arguments, environment));
        auto make = [this] {
            return composeWith(desktopTextWriterFactory(*bus, access.immediate(), frontmostApplication(),
                                                        std::make_shared<X11Clipboard>(),
                                                        Platform::Input::makeX11KeyboardInput()),
                               testing::pendingTreeSessions());
        };
        DesktopCompositionTest::startInFront(qint32(editor.processId()), make, settleTimeout);
    }

    QProcess owner;
};

class WriterDesktopTest : public WriterDesktopFixture, public ::testing::WithParamInterface<TargetProgram>
{
};

TEST_P(WriterDesktopTest, dictationLandsVerifiedAndTheUsersClipboardComesBackByteExact)
{
    // The user's clipboard, held by another program.
    owner.start(QStringLiteral(VORELA_CLIPBOARD_TEST_OWNER), {QStringLiteral("own")});
    ASSERT_TRUE(owner.waitForReadyRead(5000));
    const ClipboardSnapshot users = readAsAnotherClient();
    ASSERT_EQ(users.items.size(), 1);
    const auto served = clipboard_test::payload();
    ASSERT_EQ(users.items.first().size(), qsizetype(served.size()));
    for (qsizetype i = 0; i < users.items.first().size(); ++i)
        ASSERT_EQ(users.items.first()[i].data.toStdString(), served[size_t(i)].second);

    TextTarget editor;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (GetParam().qt) {
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    }
    ASSERT_NO_FATAL_FAILURE(startInFront(editor, QString::fromUtf8(GetParam().path),
                                         {QStringLiteral("--text"), QStringLiteral("Dear ")}, environment));

    const AXWriteReceipt receipt = fdn::testing::runTask(
        composition->dictationServices().insert(QStringLiteral("Sam, thanks"), AXWriteFallback::abortAndReport, true),
        fdn::testing::Guard{10000ms, true, &clock});
    EXPECT_TRUE(receipt.outcome.isVerified()) << receipt.outcome.label().toStdString();
    EXPECT_EQ(receipt.fallbackEffect, AXWriteFallbackEffect::notNeeded);
    std::optional<QString> text;
    do {
        text = QCoro::waitFor(editor.nextReport(QStringLiteral("text "), 2s));
    } while (text && !text->contains(QStringLiteral("Sam, thanks")));
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->contains(QStringLiteral("Dear ")));

    // Given back after the restore delay, every target byte for byte.
    ASSERT_TRUE(waitUntil([&] { return readAsAnotherClient() == users; }));
    composition->stop();
}

TEST_F(WriterDesktopFixture, anInsertionThatKeepsTheTranscriptLeavesItOnTheClipboard)
{
    owner.start(QStringLiteral(VORELA_CLIPBOARD_TEST_OWNER), {QStringLiteral("own")});
    ASSERT_TRUE(owner.waitForReadyRead(5000));
    TextTarget editor;
    ASSERT_NO_FATAL_FAILURE(startInFront(editor, QStringLiteral(VORELA_GTK_TEXT_TARGET), {}));

    const AXWriteReceipt receipt = fdn::testing::runTask(
        composition->dictationServices().insert(QStringLiteral("kept words"), AXWriteFallback::abortAndReport, false),
        fdn::testing::Guard{10000ms, true, &clock});
    EXPECT_TRUE(receipt.outcome.isVerified()) << receipt.outcome.label().toStdString();
    EXPECT_TRUE(QCoro::waitFor(editor.nextReport(QStringLiteral("text kept words"), 2s)).has_value());
    // Past the restore delay the transcript is still what others paste.
    QThread::msleep(700);
    fdn::testing::runUntilIdle(clock);
    const ClipboardSnapshot now = readAsAnotherClient();
    ASSERT_EQ(now.items.size(), 1);
    bool hasText = false;
    for (const PasteboardFlavor& flavor : now.items.first()) {
        if (flavor.type == QStringLiteral("UTF8_STRING"))
            hasText = flavor.data == QByteArray("kept words");
    }
    EXPECT_TRUE(hasText);
    composition->stop();
}

// The GTK target can hang its main loop on request.
TEST_F(WriterDesktopFixture, aHungTargetEndsTheWriteWithinItsBudgetAndKeepsTheUsersClipboard)
{
    owner.start(QStringLiteral(VORELA_CLIPBOARD_TEST_OWNER), {QStringLiteral("own")});
    ASSERT_TRUE(owner.waitForReadyRead(5000));
    const ClipboardSnapshot users = readAsAnotherClient();
    ASSERT_EQ(users.items.size(), 1);

    TextTarget editor;
    ASSERT_NO_FATAL_FAILURE(startInFront(editor, QStringLiteral(VORELA_GTK_TEXT_TARGET),
                                         {QStringLiteral("--text"), QStringLiteral("Dear ")}));

    ASSERT_TRUE(editor.hang());
    const auto started = std::chrono::steady_clock::now();
    const AXWriteReceipt receipt = fdn::testing::runTask(
        composition->dictationServices().insert(QStringLiteral("Sam"), AXWriteFallback::abortAndReport, true),
        fdn::testing::Guard{10000ms, true, &clock});
    const auto took = std::chrono::steady_clock::now() - started;

    // Nothing answers: the write fails, within its reads' budgets, and is never repeated.
    EXPECT_EQ(receipt.outcome.kind(), AXWriteOutcome::Kind::failed) << receipt.outcome.label().toStdString();
    EXPECT_LT(took, 4s);
    ASSERT_TRUE(waitUntil([&] { return readAsAnotherClient() == users; }));
    composition->stop();
}

struct DirectTarget
{
    const char* name;
    const char* path;
    QStringList arguments;
    bool qt;
};

class DirectWriteDesktopTest : public WriterDesktopFixture, public ::testing::WithParamInterface<DirectTarget>
{
};

// The field's EditableText takes the text at the caret: the program that holds the user's
// clipboard (it exits once it loses it) keeps it through the write and past the restore delay.
TEST_P(DirectWriteDesktopTest, aFieldThatTakesTheTextDirectlyLeavesTheUsersClipboardAlone)
{
    owner.start(QStringLiteral(VORELA_CLIPBOARD_TEST_OWNER), {QStringLiteral("own")});
    ASSERT_TRUE(owner.waitForReadyRead(5000));
    const ClipboardSnapshot users = readAsAnotherClient();

    TextTarget editor;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (GetParam().qt) {
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    }
    QStringList arguments = GetParam().arguments;
    arguments << QStringLiteral("--text") << QStringLiteral("Dear ");
    ASSERT_NO_FATAL_FAILURE(startInFront(editor, QString::fromUtf8(GetParam().path), arguments, environment));

    const AXWriteReceipt receipt = fdn::testing::runTask(
        composition->dictationServices().insert(QStringLiteral("Sam, thanks"), AXWriteFallback::abortAndReport, true),
        fdn::testing::Guard{10000ms, true, &clock});
    EXPECT_TRUE(receipt.outcome.isVerified()) << receipt.outcome.label().toStdString();
    EXPECT_EQ(receipt.telemetry.method, AXWriteMethod::editableText);
    EXPECT_EQ(receipt.analyticsProperties().value(QStringLiteral("pasteAttempt")),
              QStringLiteral("EditableText:success"));
    std::optional<QString> text;
    do {
        text = QCoro::waitFor(editor.nextReport(QStringLiteral("text "), 2s));
    } while (text && !text->contains(QStringLiteral("Sam, thanks")));
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->contains(QStringLiteral("Dear Sam, thanks")));

    // A paste would have cost the owner its clipboard (and ended it) before the restore delay ran out.
    EXPECT_FALSE(owner.waitForFinished(
        int(std::chrono::duration_cast<std::chrono::milliseconds>(AXWriter::restoreDelay).count()) + 200));
    EXPECT_EQ(readAsAnotherClient(), users);
    composition->stop();
}

INSTANTIATE_TEST_SUITE_P(Targets, DirectWriteDesktopTest,
                         ::testing::Values(DirectTarget{"gtkEntry", VORELA_GTK_TEXT_TARGET, {}, false},
                                           DirectTarget{"gtkView",
                                                        VORELA_GTK_TEXT_TARGET,
                                                        {QStringLiteral("--view"), QStringLiteral("1")},
                                                        false},
                                           DirectTarget{"qt", VORELA_QT_TEXT_TARGET, {}, true}),
                         [](const ::testing::TestParamInfo<DirectTarget>& param) { return param.param.name; });

INSTANTIATE_TEST_SUITE_P(Targets, WriterDesktopTest,
                         ::testing::Values(TargetProgram{"gtk", VORELA_GTK_TEXT_TARGET, false},
                                           TargetProgram{"qt", VORELA_QT_TEXT_TARGET, true}),
                         [](const ::testing::TestParamInfo<TargetProgram>& param) { return param.param.name; });

} // namespace
} // namespace AccessibilityKit
