// The word highlight's copy fallback as the container wires it, against the GTK3 text target on
// the headless desktop: the target brought forward, its selection copied with the keys, and the
// user's clipboard given back as it was.
#include "Composition/accessibility_registrations.h"
#include "Composition/word_highlight_registrations.h"

#include "OverlayHighlightKit/app_targets.h"
#include "OverlayHighlightKit/ax_bridge.h"

#include "AccessibilityKit/accessibility_kit_composition.h"
#include "Foundation/container.h"
#include "Foundation/testing/wait_until.h"
#include "Foundation/testing/window_manager.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <future>

namespace vorela {
namespace {

using namespace std::chrono_literals;

QString run(const QString& program, const QStringList& arguments, const QByteArray& input = {})
{
    QProcess process;
    process.start(program, arguments);
    process.waitForStarted(5000);
    if (!input.isEmpty())
        process.write(input);
    process.closeWriteChannel();
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

QString clipboardText()
{
    return run(QStringLiteral("xclip"),
               {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-o")});
}

class TextTarget
{
public:
    ~TextTarget()
    {
        process.terminate();
        if (!process.waitForFinished(3000))
            process.kill();
        process.waitForFinished(3000);
    }
    bool start(const QString& program, const QString& text, int selectFrom, int selectTo)
    {
        // A window on the display whatever platform this test's own Qt runs on (offscreen under
        // CTest): else the Qt target is never really in front.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        process.setProcessEnvironment(environment);
        process.start(program,
                      {QStringLiteral("--text"), text, QStringLiteral("--caret"), QString::number(selectFrom),
                       QStringLiteral("--select-to"), QString::number(selectTo)});
        if (!process.waitForStarted(5000))
            return false;
        return fdn::testing::waitUntil(
            [this] {
            while (process.canReadLine()) {
                const QString line = QString::fromUtf8(process.readLine()).trimmed();
                if (line.startsWith(QStringLiteral("window ")))
                    window = line.mid(7);
            }
            return !window.isEmpty();
            },
            30s);
    }
    QProcess process;
    QString window;
};

// A window's application id is its class when nothing names it otherwise.
const QString targetId = QStringLiteral("Vorela_gtk_text_target");

TEST(WordHighlightCopyFallback, CopiesTheTargetsSelectionAndGivesTheClipboardBack)
{
    ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY")) << "run under scripts/headless-desktop";
    fdn::testing::WindowManager windowManager;
    ASSERT_TRUE(windowManager.start());
    processAccessibilityAccess().trustState()->setGranted(true);
    // The user's own clipboard, kept by xclip as its owner.
    run(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-i")},
        "the user's own words");
    ASSERT_TRUE(fdn::testing::waitUntil([] { return clipboardText() == QStringLiteral("the user's own words"); }, 5s));

    TextTarget target;
    ASSERT_TRUE(
        target.start(QStringLiteral(VORELA_GTK_TEXT_TARGET), QStringLiteral("read these selected words aloud"), 5, 20));
    // Another application's window is in front: the route brings the target forward itself.
    TextTarget front;
    ASSERT_TRUE(front.start(QStringLiteral(VORELA_QT_TEXT_TARGET), QStringLiteral("another window"), 0, 0));
    run(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), front.window});
    ASSERT_EQ(run(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")}).trimmed(), front.window);

    fdn::ServiceContainer container;
    const std::shared_ptr<WordHighlightFactory> factory = makeWordHighlightFactory(container);
    // The target joins the accessibility bus a moment after its window shows.
    std::shared_ptr<OverlayHighlightKit::AXBridge> bridge;
    ASSERT_TRUE(fdn::testing::waitUntil(
        [&] {
        bridge = std::async(std::launch::async, [&] {
                     return factory->makeBridge(std::make_shared<OverlayHighlightKit::PreviewTarget>(targetId));
                 }).get();
        return bridge != nullptr;
        },
        15s))
        << "no bridge for the running target; its class: "
        << run(QStringLiteral("xprop"), {QStringLiteral("-id"), target.window, QStringLiteral("WM_CLASS")})
               .toStdString();
    ASSERT_NE(bridge, nullptr) << "no bridge for the running target";
    const OverlayHighlightKit::CopySelectionCommand& copy = bridge->environment().copySelection;
    ASSERT_TRUE(copy);
    // The copy blocks its worker while the main thread runs the route.
    auto copied = std::async(std::launch::async, [&copy] { return copy(targetId, std::chrono::milliseconds(1500)); });
    ASSERT_TRUE(fdn::testing::waitUntil([&] { return copied.wait_for(0s) == std::future_status::ready; }, 15s));
    EXPECT_EQ(copied.get(), std::optional<QString>(QStringLiteral("these selected")));
    EXPECT_EQ(clipboardText(), QStringLiteral("the user's own words"));
}

} // namespace
} // namespace vorela
