// A thousand dictation insertions through the composition's writer over the real desktop, the
// user's clipboard changing between them (a text item, an image, a large item that goes over in
// INCR chunks, and the full item of another program). After every write the clipboard must come
// back byte-exact for every target; the outcomes are counted.
//
// The writer is the real one with the real clipboard, keyboard and reads; only the restore
// scheduler sleeps a short, fixed time instead of the delay asked for, so a thousand writes fit
// in the run.
#include "AccessibilityKit/ax_writer.h"
#include "ax_desktop_write_fixture.h"

#include "../../Platform/Clipboard/tests/clipboard_test_payload.h"
#include "Foundation/testing/run.h"
#include "Platform/Accessibility/tests/atspi_raw_calls.h"
#include "Platform/Clipboard/x11_clipboard.h"
#include "Platform/Input/keyboard_input.h"

#include <QProcess>
#include <gtest/gtest.h>

#include <map>

namespace AccessibilityKit {
namespace {

using namespace std::chrono_literals;
namespace Bus = Platform::Accessibility;
using Platform::Accessibility::testing::TextTarget;
using Platform::Clipboard::ClipboardFlavor;
using Platform::Clipboard::ClipboardItem;
using Platform::Clipboard::X11Clipboard;

constexpr auto settleTimeout = 10s;
constexpr auto restoreTimeout = 3s;
constexpr auto soakRestoreDelay = 20ms;
constexpr int gtkWrites = 900;
constexpr int qtWrites = 100;
constexpr int maxReportedLosses = 5;
// Every this many writes the field is emptied. Grown to thousands of characters, each of the
// editor's changes (its layout, its full-text accessibility events) costs so much that, on a loaded
// machine, its answers to the writer's reads came after their budget: writes ended as targetBusy.
constexpr int writesPerFieldText = 100;

// Sleeps the soak's short delay whatever the writer asks for.
class ShortRestoreScheduler final : public AXRestoreScheduler
{
public:
    QCoro::Task<void> sleepBeforeRestore(fdn::Duration, std::stop_token token) override
    {
        return m_sleeping.sleepBeforeRestore(soakRestoreDelay, std::move(token));
    }

private:
    SleepingRestoreScheduler m_sleeping;
};

// Tighter than the other desktop tests: a thousand rounds each wait for the clipboard.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = settleTimeout)
{
    return testing::pollUntil(done, timeout, {.eventsMs = 5, .sleepMs = 2});
}

ClipboardItem flavors(const std::vector<std::pair<std::string, std::string>>& served, std::vector<std::string> targets)
{
    ClipboardItem item;
    for (const auto& [target, bytes] : served) {
        if (std::find(targets.begin(), targets.end(), target) != targets.end())
            item.push_back(ClipboardFlavor{QByteArray::fromStdString(target), QByteArray::fromStdString(bytes), {}, 8});
    }
    return item;
}

// Whether `read` holds exactly the targets and bytes of `written`.
bool sameData(const ClipboardItem& read, const ClipboardItem& written)
{
    if (read.size() != written.size())
        return false;
    for (const ClipboardFlavor& flavor : written) {
        const auto found = std::find_if(read.begin(), read.end(),
                                        [&](const ClipboardFlavor& other) { return other.target == flavor.target; });
        if (found == read.end() || found->data != flavor.data)
            return false;
    }
    return true;
}

enum class UsersClipboard { text, image, large, otherProgram };

class WriterSoakTest : public testing::DesktopCompositionTest
{
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        user = std::make_shared<X11Clipboard>();
        reader = std::make_shared<X11Clipboard>();
        ASSERT_TRUE(waitUntil([&] { return user->isConnected() && reader->isConnected(); }));
    }
    void TearDown() override
    {
        composition.reset();
        stopOwner();
    }

    void stopOwner()
    {
        if (owner.state() != QProcess::NotRunning && !owner.waitForFinished(1000)) {
            owner.kill();
            owner.waitForFinished(2000);
        }
    }

    std::unique_ptr<AccessibilityKitComposition> makeComposition()
    {
        return composeWith(desktopTextWriterFactory(
                               *bus, access.immediate(), frontmostApplication(), std::make_shared<X11Clipboard>(),
                               Platform::Input::makeX11KeyboardInput(), std::make_shared<ShortRestoreScheduler>()),
                           testing::pendingTreeSessions());
    }

    // Sets the user's clipboard and returns what another client reads of it now.
    std::optional<ClipboardItem> setUsersClipboard(UsersClipboard kind, int round)
    {
        const auto served = clipboard_test::payload("copied by the user " + std::to_string(round) + " \xc3\xa9");
        ClipboardItem written;
        switch (kind) {
        case UsersClipboard::text:
            written = flavors(served, {"text/plain", "UTF8_STRING"});
            break;
        case UsersClipboard::image:
            written = flavors(served, {"image/png"});
            break;
        case UsersClipboard::large:
            written = flavors(served, {"application/x-vorela-large"});
            break;
        case UsersClipboard::otherProgram:
            written = flavors(served, {"text/plain", "UTF8_STRING", "image/png", "application/x-vorela-large"});
            break;
        }
        if (kind == UsersClipboard::otherProgram) {
            stopOwner();
            owner.start(QStringLiteral(VORELA_CLIPBOARD_TEST_OWNER),
                        {QStringLiteral("own"), QString::fromStdString(served.front().second)});
            if (!owner.waitForReadyRead(5000))
                return std::nullopt;
            owner.readAll();
        } else {
            fdn::testing::runTask(user->write(written));
        }
        const ClipboardItem read = fdn::testing::runTask(reader->snapshot());
        if (!sameData(read, written))
            return std::nullopt;
        return read;
    }

    // Empties the editor's field as another program would, and waits until it reads empty.
    bool emptyField(const Bus::testing::AccessibleRef& field)
    {
        if (!Bus::testing::rawAtspiCall(*address, field, QStringLiteral("org.a11y.atspi.EditableText"),
                                        QStringLiteral("SetTextContents"), {QString()}))
            return false;
        return waitForText(field, QString()).isEmpty();
    }

    struct Tally
    {
        int writes = 0;
        int clipboardLosses = 0;
        int verified = 0;
        std::map<std::string, int> outcomes;
        // The rounds whose write was not verified, with the reason.
        std::string unverified;
    };

    void soak(const char* program, bool qt, int writes, Tally& tally)
    {
        TextTarget editor;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (qt) {
            environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
            environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        }
        const std::optional<Bus::testing::FocusedTarget> started = startFocused(editor, QString::fromUtf8(program), {},
                                                                                environment);
        ASSERT_TRUE(started);
        auto make = [this] { return makeComposition(); };
        ASSERT_NO_FATAL_FAILURE(
            startInFront(qint32(editor.processId()), make, settleTimeout, {.eventsMs = 5, .sleepMs = 2}));

        constexpr UsersClipboard rotation[] = {UsersClipboard::text, UsersClipboard::image, UsersClipboard::large,
                                               UsersClipboard::otherProgram};
        for (int i = 0; i < writes; ++i) {
            const int round = tally.writes;
            if (i > 0 && i % writesPerFieldText == 0) {
                ASSERT_TRUE(emptyField(started->field)) << "the field was not emptied before round " << round;
            }
            const UsersClipboard kind = rotation[round % 4];
            const std::optional<ClipboardItem> users = setUsersClipboard(kind, round);
            ASSERT_TRUE(users) << "the user's clipboard could not be set in round " << round;

            const AXWriteReceipt receipt = fdn::testing::runTask(
                composition->dictationServices().insert(QStringLiteral("w%1 ").arg(round),
                                                        AXWriteFallback::abortAndReport, true),
                fdn::testing::Guard{10000ms, true});
            ++tally.writes;
            ++tally.outcomes[receipt.outcome.label().toStdString()];
            if (receipt.outcome.isVerified())
                ++tally.verified;
            else
                tally.unverified += " " + std::to_string(round) + ":"
                    + receipt.outcome.reasonName().value_or(QString()).toStdString();

            // Given back, every target byte for byte, before the next write takes it again.
            const bool restored = waitUntil(
                [&] {
                const ClipboardItem now = fdn::testing::runTask(reader->snapshot());
                return now == *users;
                },
                restoreTimeout);
            if (!restored) {
                ++tally.clipboardLosses;
                ADD_FAILURE() << "the user's clipboard was not given back after write " << round << " ("
                              << receipt.outcome.label().toStdString() << ")";
                // Each loss costs the whole wait: a broken restore ends the run early.
                ASSERT_LT(tally.clipboardLosses, maxReportedLosses);
            }
        }
        composition->stop();
        composition.reset();
    }

    // The user's other application, and a client that only reads.
    std::shared_ptr<X11Clipboard> user;
    std::shared_ptr<X11Clipboard> reader;
    QProcess owner;
};

TEST_F(WriterSoakTest, aThousandWritesGiveTheUsersClipboardBackEveryTime)
{
    Tally tally;
    const auto started = std::chrono::steady_clock::now();
    soak(VORELA_GTK_TEXT_TARGET, false, gtkWrites, tally);
    if (!HasFatalFailure())
        soak(VORELA_QT_TEXT_TARGET, true, qtWrites, tally);
    const auto took = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started);

    std::string counts;
    for (const auto& [label, count] : tally.outcomes)
        counts += " " + label + "=" + std::to_string(count);
    std::printf("soak: %d writes in %llds, %d clipboard losses, outcomes:%s\n", tally.writes,
                static_cast<long long>(took.count()), tally.clipboardLosses, counts.c_str());
    EXPECT_EQ(tally.writes, gtkWrites + qtWrites);
    EXPECT_EQ(tally.clipboardLosses, 0);
    // Every write lands and is verified.
    EXPECT_EQ(tally.verified, tally.writes) << counts << "; not verified:" << tally.unverified;
}

} // namespace
} // namespace AccessibilityKit
