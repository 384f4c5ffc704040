// The word highlight against a real GTK3 application on the headless desktop: its selection's
// words located through the accessibility bus, highlighted one by one, and the highlight
// following the window when it moves (the window's X geometry against GetRangeExtents).
#include "OverlayHighlightKit/WordHighlightOverlay/word_highlight_overlay.h"
#include "OverlayHighlightKit/ax_bridge.h"

#include "AccessibilityKit/accessibility_trust.h"
#include "Foundation/testing/window_manager.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>

#include <future>
#include <thread>

namespace OverlayHighlightKit {
namespace {

using namespace std::chrono_literals;

bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s)
{
    const QDeadlineTimer deadline(limit);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

QString run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The window's position and size as the X server has them (xwininfo).
QRect xGeometry(WId window)
{
    const QString info = run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), QString::number(window)});
    const auto field = [&info](const QString& name) {
        const qsizetype at = info.indexOf(name);
        return at < 0 ? -1 : info.mid(at + name.size()).section(QLatin1Char('\n'), 0, 0).trimmed().toInt();
    };
    return {field(QStringLiteral("Absolute upper-left X:")), field(QStringLiteral("Absolute upper-left Y:")),
            field(QStringLiteral("Width:")), field(QStringLiteral("Height:"))};
}

class GtkTarget
{
public:
    ~GtkTarget()
    {
        process.terminate();
        if (!process.waitForFinished(3000))
            process.kill();
        process.waitForFinished(3000);
    }
    bool start(const QStringList& arguments)
    {
        process.start(QStringLiteral(VORELA_GTK_TEXT_TARGET), arguments);
        if (!process.waitForStarted(5000))
            return false;
        const QDeadlineTimer deadline(30s);
        while (!deadline.hasExpired()) {
            if (!process.canReadLine())
                process.waitForReadyRead(200);
            while (process.canReadLine()) {
                const QString line = QString::fromUtf8(process.readLine()).trimmed();
                if (line.startsWith(QStringLiteral("window ")))
                    window = line.mid(7);
            }
            if (!window.isEmpty())
                break;
        }
        if (window.isEmpty())
            return false;
        run(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
        run(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
        return true;
    }
    QProcess process;
    QString window;
};

class WordHighlightDesktopTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "no desktop: run under scripts/headless-desktop";
        AccessibilityKit::AccessibilityTrustState::shared().setGranted(true);
        // The highlight shows only while its application is the active one: a window manager says which.
        ASSERT_TRUE(windowManager.start());
    }

    fdn::testing::WindowManager windowManager;

    std::shared_ptr<AXBridge> bridgeFor(qint64 pid)
    {
        AXBridgeEnvironment environment = AXBridgeEnvironment::system();
        environment.captureFolder = folder.path();
        environment.runningProcesses = [pid](const QString&) { return std::vector<qint32>{qint32(pid)}; };
        // Found on a worker: the application element is a bus look-up.
        auto made = std::async(std::launch::async, [&environment] {
            return AXBridge::make(std::make_shared<PreviewTarget>(QStringLiteral("gtk-target")), environment);
        });
        return std::shared_ptr<AXBridge>(made.get());
    }

    std::vector<WordInfo> extract(AXBridge& bridge)
    {
        std::vector<WordInfo> words;
        const QDeadlineTimer deadline(15s);
        // The window needs a moment to tell the bus its selection.
        while (words.empty() && !deadline.hasExpired()) {
            words = std::async(std::launch::async, [&bridge] { return bridge.extractWords(); }).get();
            if (words.empty())
                QThread::msleep(100);
        }
        return words;
    }

    static std::optional<QRectF> frameOf(AXBridge& bridge, const WordInfo& word)
    {
        return std::async(std::launch::async, [&] { return word.accessibilityFrame(bridge.reader()); }).get();
    }

    QTemporaryDir folder;
};

TEST_F(WordHighlightDesktopTest, HighlightsEveryWordOfAGtkSelectionAndFollowsTheWindow)
{
    GtkTarget target;
    ASSERT_TRUE(target.start({QStringLiteral("--text"), QStringLiteral("The quick brown fox jumps over the lazy dog"),
                              QStringLiteral("--caret"), QStringLiteral("4"), QStringLiteral("--select-to"),
                              QStringLiteral("19")}));
    const auto bridge = bridgeFor(target.process.processId());
    ASSERT_NE(bridge, nullptr);
    const std::vector<WordInfo> words = extract(*bridge);
    ASSERT_EQ(words.size(), 3U);
    EXPECT_EQ(words[0].text, QStringLiteral("quick"));
    EXPECT_EQ(words[2].text, QStringLiteral("fox"));
    EXPECT_EQ(bridge->lastExtractionDiagnostics()->selectionSource, AXBridgeSelectionSource::focusedElementAX);

    WordHighlightOverlayDependencies deps = WordHighlightOverlayDependencies::system();
    WordHighlightOverlay overlay(bridge, deps);
    overlay.setWords(words);
    overlay.show();
    overlay.startTracking();
    const qreal ratio = QGuiApplication::primaryScreen()->devicePixelRatio();
    for (size_t i = 0; i < words.size(); ++i) {
        ASSERT_EQ(overlay.advance(), int(i));
        const auto frame = frameOf(*bridge, words[i]);
        ASSERT_TRUE(frame.has_value()) << i;
        const QRect expected = WordHighlightOverlay::highlightFrameFor(*frame, ratio);
        EXPECT_TRUE(pumpUntil([&] {
            return overlay.highlightWindow().isVisible() && xGeometry(overlay.highlightWindow().winId()) == expected;
        })) << i
            << ": X has " << xGeometry(overlay.highlightWindow().winId()).x() << " want " << expected.x();
    }

    // The window moves: the word's bounds move with it and the highlight follows.
    const auto before = frameOf(*bridge, words[2]);
    ASSERT_TRUE(before.has_value());
    run(QStringLiteral("xdotool"),
        {QStringLiteral("windowmove"), QStringLiteral("--sync"), target.window, QStringLiteral("300"),
         QStringLiteral("260")});
    std::optional<QRectF> after;
    ASSERT_TRUE(pumpUntil([&] {
        after = frameOf(*bridge, words[2]);
        return after && after->topLeft() != before->topLeft();
    }));
    const QRect moved = WordHighlightOverlay::highlightFrameFor(*after, ratio);
    EXPECT_TRUE(pumpUntil([&] { return xGeometry(overlay.highlightWindow().winId()) == moved; }));

    // A resize keeps the word in place for an accessibility target: no re-extraction, still shown.
    run(QStringLiteral("xdotool"),
        {QStringLiteral("windowsize"), QStringLiteral("--sync"), target.window, QStringLiteral("700"),
         QStringLiteral("300")});
    EXPECT_TRUE(pumpUntil([&] {
        const auto now = frameOf(*bridge, words[2]);
        return now && overlay.highlightWindow().isVisible()
            && xGeometry(overlay.highlightWindow().winId()) == WordHighlightOverlay::highlightFrameFor(*now, ratio);
    }));
    overlay.stopTracking();
    overlay.hide();
}

} // namespace
} // namespace OverlayHighlightKit

int main(int argc, char** argv)
{
    // The highlight is a real X window here: its geometry is read back from the server.
    qputenv("QT_QPA_PLATFORM", qEnvironmentVariableIsEmpty("DISPLAY") ? "offscreen" : "xcb");
    QGuiApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
