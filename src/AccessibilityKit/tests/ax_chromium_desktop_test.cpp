// Dictation into Chromium's page fields over the real desktop: an <input>, a <textarea> and a
// contenteditable block of a local page, each focused in turn, its context read through the kit
// and the dictation written through the composition's writer, verified and read back.
#include "AccessibilityKit/ax_field_text_reader.h"
#include "AccessibilityKit/ax_focus_context_reader.h"
#include "AccessibilityKit/ax_writer.h"
#include "ax_desktop_write_fixture.h"

#include "Foundation/testing/run.h"
#include "Foundation/testing/window_manager.h"
#include "Platform/Accessibility/tests/atspi_test_client.h"
#include "Platform/Accessibility/tests/chromium_launcher.h"
#include "Platform/Clipboard/x11_clipboard.h"
#include "Platform/Input/keyboard_input.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <gtest/gtest.h>
#include <qcoro/qcorodbuspendingcall.h>

namespace AccessibilityKit {
namespace {

using namespace std::chrono_literals;
namespace Bus = Platform::Accessibility;
using Platform::Accessibility::testing::AccessibleRef;
using Platform::Accessibility::testing::AtspiTestClient;
using Platform::Accessibility::testing::ChromiumLauncher;
using Platform::Clipboard::X11Clipboard;

constexpr auto callTimeout = 2s;
constexpr auto settleTimeout = 20s;

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = settleTimeout)
{
    return testing::pollUntil(done, timeout);
}

// The page's fields carry their names, which the bus shows as the elements' names.
const char* const page = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>Fields</title></head><body>
<input aria-label="Subject" value="Re: ">
<textarea aria-label="Body">Dear </textarea>
<div aria-label="Notes" contenteditable="true"><p>First line</p><p>Then</p></div>
</body></html>
)";

// Raw AT-SPI calls the test client does not offer, on a connection of the test's own.
class PageProbe
{
public:
    explicit PageProbe(const QString& address)
        : m_bus(QDBusConnection::connectToBus(address, QStringLiteral("vorela-chromium-probe")))
    {
    }
    ~PageProbe() { QDBusConnection::disconnectFromBus(QStringLiteral("vorela-chromium-probe")); }

    std::optional<QVariant> call(const AccessibleRef& object, const QString& interface, const QString& method,
                                 const QVariantList& arguments = {})
    {
        QDBusMessage message = QDBusMessage::createMethodCall(object.service, object.path.path(), interface, method);
        message.setArguments(arguments);
        QDBusPendingCall pending = m_bus.asyncCall(message, int(std::chrono::milliseconds(callTimeout).count()));
        const QDBusMessage reply = QCoro::waitFor(qCoro(pending).waitForFinished());
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return std::nullopt;
        return reply.arguments().first();
    }

    std::optional<QString> name(const AccessibleRef& object)
    {
        const auto value = call(object, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                                {QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("Name")});
        if (!value)
            return std::nullopt;
        return qvariant_cast<QDBusVariant>(*value).variant().toString();
    }

    bool grabFocus(const AccessibleRef& object)
    {
        const auto done = call(object, QStringLiteral("org.a11y.atspi.Component"), QStringLiteral("GrabFocus"));
        return done && done->toBool();
    }

    bool setCaret(const AccessibleRef& object, int offset)
    {
        const auto done = call(object, QStringLiteral("org.a11y.atspi.Text"), QStringLiteral("SetCaretOffset"),
                               {offset});
        return done && done->toBool();
    }

private:
    QDBusConnection m_bus;
};

class ChromiumDesktopTest : public testing::DesktopCompositionTest
{
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        if (!ChromiumLauncher::isInstalled()) {
            if (qEnvironmentVariableIsSet("VORELA_DESKTOP_RUN"))
                FAIL() << "chromium is not installed: run scripts/bootstrap";
            GTEST_SKIP() << "chromium is not installed";
        }
        // A window manager gives the browser window the focus and names the active window.
        ASSERT_TRUE(windowManager.start());
        // Chromium registers on the bus only when accessibility is on at its start.
        auto enable = [this] { return bus->requestTrust(1s); };
        auto enabling = fdn::spawn(bus->executor(), std::move(enable));
        ASSERT_TRUE(QCoro::waitFor(enabling.value()));
        auto readFlag = [this] { return bus->isEnabled(1s); };
        auto flag = fdn::spawn(bus->executor(), std::move(readFlag));
        ASSERT_EQ(QCoro::waitFor(flag.value()), std::optional<bool>(true));
        const std::optional<QString> pageAddress = browser.writePage(page, QStringLiteral("fields.html"));
        ASSERT_TRUE(pageAddress);
        ASSERT_TRUE(browser.start(*pageAddress, ChromiumLauncher::Messages::forwarded));
    }

    void TearDown() override
    {
        composition.reset();
        browser.stop();
        windowManager.stop();
    }

    std::unique_ptr<AccessibilityKitComposition> makeComposition()
    {
        return composeWith(desktopTextWriterFactory(*bus, access.immediate(), frontmostApplication(),
                                                    std::make_shared<X11Clipboard>(),
                                                    Platform::Input::makeX11KeyboardInput()),
                           testing::pendingTreeSessions());
    }

    // The outcome has no empty state to wait into.
    QCoro::Task<std::optional<AXFocusContextOutcome>> readContext(AXElementRef field)
    {
        // Generous per call: a loaded desktop answers slowly.
        const AXReadBudget budget(4, 48, 64, 2000, 2s);
        const AXFocusContextOutcome outcome = co_await contextReader.readContext(field, budget,
                                                                                 AXReadDeadline::after(10s));
        co_return outcome;
    }

    // The first element below `root` named `name`, breadth first.
    std::optional<AccessibleRef> findNamed(AtspiTestClient& atspi, PageProbe& probe, const AccessibleRef& root,
                                           const QString& name)
    {
        QList<AccessibleRef> queue{root};
        for (qsizetype i = 0; i < queue.size() && i < 4000; ++i) {
            if (probe.name(queue[i]) == name)
                return queue[i];
            if (const auto children = QCoro::waitFor(atspi.children(queue[i])))
                queue.append(*children);
        }
        return std::nullopt;
    }

    // The text of a page field as the bus shows it; a contenteditable block holds one object
    // replacement character per paragraph, whose words sit in the paragraphs.
    std::optional<QString> fieldText(AtspiTestClient& atspi, const AccessibleRef& field)
    {
        std::optional<QString> text = QCoro::waitFor(atspi.text(field));
        if (!text || !text->contains(QChar(0xFFFC)))
            return text;
        const auto paragraphs = QCoro::waitFor(atspi.children(field));
        if (!paragraphs)
            return std::nullopt;
        QStringList lines;
        for (const AccessibleRef& paragraph : *paragraphs) {
            const std::optional<QString> line = QCoro::waitFor(atspi.text(paragraph));
            if (!line)
                return std::nullopt;
            // An edited block keeps a typed space as a no-break space.
            lines << QString(*line).replace(QChar(0x00A0), u' ');
        }
        return lines.join(u'\n');
    }

    AXElementCore core{*bus, access.lanes(), [] { return true; }};
    AXBoundedFocusContextReader contextReader{core};
    fdn::testing::WindowManager windowManager;
    ChromiumLauncher browser;
};

struct PageField
{
    const char* name;
    const char* before;
    const char* dictated;
    const char* role;
};

TEST_F(ChromiumDesktopTest, dictationLandsVerifiedInEachPageField)
{
    AtspiTestClient atspi(*address, callTimeout);
    PageProbe probe(*address);
    const qint32 pid = qint32(browser.processId());
    const auto application = QCoro::waitFor(atspi.waitForApplication(pid, Bus::testing::startTimeout));
    ASSERT_TRUE(application) << atspi.lastError().toStdString();

    // The id the workspace reports for Debian's browser.
    frontmost->setFrontmostApplication(AXFrontmostApplication{pid, QStringLiteral("chromium")});
    composition = makeComposition();
    composition->start();

    const PageField fields[] = {
        {"Subject", "Re: ", "lunch on Friday", "AXTextField"},
        {"Body", "Dear ", "Sam, thanks", "AXTextArea"},
        {"Notes", "First line\nThen", " call Ann", "AXTextArea"},
    };
    for (const PageField& expected : fields) {
        SCOPED_TRACE(expected.name);
        const QString name = QString::fromUtf8(expected.name);
        // The page's tree fills in after the window shows.
        std::optional<AccessibleRef> field;
        ASSERT_TRUE(waitUntil([&] { return (field = findNamed(atspi, probe, *application, name)).has_value(); }));
        ASSERT_TRUE(waitUntil([&] { return fieldText(atspi, *field) == QString::fromUtf8(expected.before); }))
            << fieldText(atspi, *field).value_or(QStringLiteral("<none>")).toStdString();

        // Focused, with the caret at the end of its text (of its last paragraph in a block).
        ASSERT_TRUE(probe.grabFocus(*field));
        AccessibleRef end = *field;
        if (const auto paragraphs = QCoro::waitFor(atspi.children(*field)); paragraphs && !paragraphs->isEmpty())
            end = paragraphs->last();
        const std::optional<QString> endText = QCoro::waitFor(atspi.text(end));
        ASSERT_TRUE(endText);
        ASSERT_TRUE(probe.setCaret(end, int(endText->size())));
        const AXElementRef element{{field->service, field->path.path()}, pid, 1};
        ASSERT_TRUE(waitUntil([&] {
            const AXFocusSnapshot focus = composition->observation().currentFocus();
            return focus.pid == pid && focus.element && focus.element->element == element.element;
        })) << "the kit did not see the field focused";
        const QString before = QString::fromUtf8(expected.before);

        // The browser moves its caret some time after the call that asks it to.
        std::optional<AXFocusContextOutcome> outcome;
        waitUntil([&] {
            outcome = QCoro::waitFor(readContext(element));
            return outcome && outcome->isComplete() && outcome->context()->caretRange == AXRange{before.size(), 0};
        });
        ASSERT_TRUE(outcome && outcome->isComplete());
        const AXFocusContext context = *outcome->context();
        EXPECT_EQ(context.role, QString::fromUtf8(expected.role));
        EXPECT_TRUE(context.isEditable);
        // A block's text around the caret is its paragraphs' words, not one unit per paragraph.
        EXPECT_EQ(context.textBeforeCursor, before);
        EXPECT_EQ(context.textAfterCursor, QString());
        EXPECT_EQ(context.caretRange, (AXRange{before.size(), 0}));

        // A block's words change in its paragraph; the change reaches whoever watches the block.
        const std::shared_ptr<AXWaitTicket> changed = composition->observation().expectNotification(
            element, {AXNotificationKind::valueChanged}, 5s);
        const AXWriteReceipt receipt = fdn::testing::runTask(
            composition->dictationServices().insert(QString::fromUtf8(expected.dictated),
                                                    AXWriteFallback::abortAndReport, true),
            fdn::testing::Guard{15000ms, true});
        EXPECT_TRUE(receipt.outcome.isVerified()) << receipt.outcome.label().toStdString();
        std::optional<QString> text;
        EXPECT_TRUE(waitUntil([&] {
            text = fieldText(atspi, *field);
            return text && text->contains(QString::fromUtf8(expected.dictated));
        })) << text.value_or(QStringLiteral("<none>")).toStdString();
        EXPECT_EQ(text, before + QString::fromUtf8(expected.dictated));
        const std::optional<AXObservedEvent> change = QCoro::waitFor(changed->value());
        ASSERT_TRUE(change) << "no change seen on the field";
        EXPECT_EQ(change->emitter, (AXEmitterIdentity{pid, element.element}));
        // The kit's own field reading sees the same text.
        EXPECT_EQ(AXFieldTextReader::readDirectText(element, context.role, access.immediate()), text);
    }
    composition->stop();
}

} // namespace
} // namespace AccessibilityKit
