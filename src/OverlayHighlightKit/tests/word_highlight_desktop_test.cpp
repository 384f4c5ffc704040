// The word highlight against a real GTK3 application on the headless desktop: its selection's
// words located through the accessibility bus, highlighted one by one, and the highlight
// following the window when it moves (the window's X geometry against GetRangeExtents).
#include "OverlayHighlightKit/WordHighlightOverlay/word_highlight_overlay.h"
#include "OverlayHighlightKit/ax_bridge.h"

#include "AccessibilityKit/accessibility_trust.h"
#include "Foundation/testing/window_manager.h"
#include "AccessibilityKit/accessibility_kit_composition.h"
#include "Foundation/task.h"
#include "Platform/Accessibility/tests/chromium_launcher.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QScopeGuard>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>

#include <future>
#include <unistd.h>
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

// The GTK or Qt text target.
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
    bool start(const QString& program, const QStringList& arguments)
    {
        // A Qt application asks the bus whether to expose itself only once, at start.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        process.setProcessEnvironment(environment);
        process.start(program, arguments);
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

// One bus connection for the program, as the application has: bridges keep parts of it.
AccessibilityKit::AXProcessAccess& processAccess()
{
    static AccessibilityKit::AXProcessAccess* const access = AccessibilityKit::AXProcessAccess::makeSystem().release();
    return *access;
}

class WordHighlightDesktopTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "no desktop: run under scripts/headless-desktop";
        processAccess().trustState()->setGranted(true);
        // The highlight shows only while its application is the active one: a window manager says which.
        ASSERT_TRUE(windowManager.start());
    }

    fdn::testing::WindowManager windowManager;

    std::shared_ptr<AXBridge> bridgeFor(
        qint64 pid,
        std::shared_ptr<const AppTarget> tuning = std::make_shared<PreviewTarget>(QStringLiteral("text-target")))
    {
        AXBridgeEnvironment environment = AXBridgeEnvironment::system(processAccess(), [] { return true; });
        environment.captureFolder = folder.path();
        environment.runningProcesses = [pid](const QString&) { return std::vector<qint32>{qint32(pid)}; };
        // Made on a worker: the application element is a bus look-up. A Qt application joins the
        // bus a moment after its window shows.
        const QDeadlineTimer deadline(15s);
        while (!deadline.hasExpired()) {
            auto made = std::async(std::launch::async,
                                   [&environment, &tuning] { return AXBridge::make(tuning, environment); });
            if (std::shared_ptr<AXBridge> bridge = made.get())
                return bridge;
            QThread::msleep(100);
        }
        return nullptr;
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

class WordHighlightToolkitTest : public WordHighlightDesktopTest, public ::testing::WithParamInterface<const char*>
{
};

TEST_P(WordHighlightToolkitTest, HighlightsEveryWordOfTheSelectionAndFollowsTheWindow)
{
    TextTarget target;
    ASSERT_TRUE(target.start(QString::fromUtf8(GetParam()),
                             {QStringLiteral("--text"), QStringLiteral("The quick brown fox jumps over the lazy dog"),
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

INSTANTIATE_TEST_SUITE_P(Toolkits, WordHighlightToolkitTest,
                         ::testing::Values(VORELA_GTK_TEXT_TARGET, VORELA_QT_TEXT_TARGET));

// Moves `window` and then resizes it: the word's bounds move as far as the window does and the
// highlight follows them; after the resize it sits where the word's bounds are read to be now.
void expectHighlightFollowsTheWindow(WordHighlightOverlay& overlay, AXBridge& bridge, const WordInfo& word,
                                     const QString& window)
{
    const auto frameNow = [&] {
        return std::async(std::launch::async, [&] { return word.accessibilityFrame(bridge.reader()); }).get();
    };
    const auto shown = [&] { return xGeometry(overlay.highlightWindow().winId()); };
    const qreal ratio = QGuiApplication::primaryScreen()->devicePixelRatio();
    const WId id = window.toULongLong();
    const QRect start = xGeometry(id);
    const auto before = frameNow();
    ASSERT_TRUE(before.has_value());

    run(QStringLiteral("xdotool"),
        {QStringLiteral("windowmove"), QStringLiteral("--sync"), window, QString::number(start.x() + 90),
         QString::number(start.y() + 60)});
    const QRect moved = xGeometry(id);
    ASSERT_NE(moved.topLeft(), start.topLeft());
    std::optional<QRectF> after;
    EXPECT_TRUE(pumpUntil([&] {
        after = frameNow();
        return after && after->topLeft() - before->topLeft() == QPointF(moved.topLeft() - start.topLeft());
    })) << "the window moved by "
        << (moved.x() - start.x()) << "," << (moved.y() - start.y()) << ", the word by "
        << (after ? after->x() - before->x() : 0) << "," << (after ? after->y() - before->y() : 0);
    ASSERT_TRUE(after.has_value());
    const QRect followed = WordHighlightOverlay::highlightFrameFor(*after, ratio);
    EXPECT_TRUE(pumpUntil([&] { return overlay.highlightWindow().isVisible() && shown() == followed; }))
        << "X has " << shown().x() << "," << shown().y() << " want " << followed.x() << "," << followed.y();

    run(QStringLiteral("xdotool"),
        {QStringLiteral("windowsize"), QStringLiteral("--sync"), window, QString::number(start.width() - 120),
         QString::number(start.height() - 90)});
    ASSERT_NE(xGeometry(id).size(), start.size());
    std::optional<QRectF> now;
    EXPECT_TRUE(pumpUntil([&] {
        now = frameNow();
        return now && overlay.highlightWindow().isVisible()
            && shown() == WordHighlightOverlay::highlightFrameFor(*now, ratio);
    })) << "X has "
        << shown().x() << "," << shown().y() << " " << shown().width() << "x" << shown().height() << ", the word is at "
        << (now ? now->x() : -1) << "," << (now ? now->y() : -1);
}

TEST_F(WordHighlightDesktopTest, HighlightsTheWordsSelectedInABrowserPage)
{
    if (!Platform::Accessibility::testing::ChromiumLauncher::isInstalled())
        GTEST_SKIP() << "chromium is not installed: run scripts/bootstrap";
    // Chromium registers on the bus only when accessibility is on at its start.
    auto& bus = processAccess().bus();
    auto enable = [&bus] { return bus.requestTrust(1s); };
    ASSERT_TRUE(QCoro::waitFor(fdn::spawn(bus.executor(), std::move(enable)).value()));
    Platform::Accessibility::testing::ChromiumLauncher browser;
    const std::optional<QString> page = browser.writePage(
        "<html><body><p id=p style='font-size:20px'>The quick brown fox jumps over the lazy dog</p>"
        "<script>const n = document.getElementById('p').firstChild;"
        "window.getSelection().setBaseAndExtent(n, 4, n, 19);</script></body></html>");
    ASSERT_TRUE(page);
    ASSERT_TRUE(browser.start(*page));
    QString window;
    ASSERT_TRUE(pumpUntil(
        [&] {
        window = run(QStringLiteral("xdotool"),
                     {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                      QString::number(browser.processId())})
                     .section(QLatin1Char('\n'), 0, 0)
                     .trimmed();
        return !window.isEmpty();
        },
        40s));
    run(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
    const auto bridge = bridgeFor(browser.processId());
    ASSERT_NE(bridge, nullptr);
    const std::vector<WordInfo> words = extract(*bridge);
    ASSERT_EQ(words.size(), 3U) << int(bridge->lastExtractionDiagnostics()->selectionSource);
    EXPECT_EQ(words[0].text, QStringLiteral("quick"));
    EXPECT_EQ(words[2].text, QStringLiteral("fox"));

    WordHighlightOverlay overlay(bridge, WordHighlightOverlayDependencies::system());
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
        })) << i;
    }
    ASSERT_NO_FATAL_FAILURE(expectHighlightFollowsTheWindow(overlay, *bridge, words[2], window));
    overlay.stopTracking();
    overlay.hide();
}

// A target read from a picture of the screen, painting its selection in the toolkit's colour.
class PicturedTarget final : public AppTarget
{
public:
    explicit PicturedTarget(quint32 selectionColour) : m_colour(selectionColour) {}
    QString bundleIdentifier() const override { return QStringLiteral("text-target"); }
    QString name() const override { return QStringLiteral("PicturedTarget"); }
    bool prefersTextRecognition() const override { return true; }
    std::optional<quint32> selectionColorRGB() const override { return m_colour; }
    // Inside the text field: the toolkits draw its focus ring in the selection colour too, and a
    // ring longer than the selection would win the heatmap.
    std::optional<QRectF> contentClipRect(AXElementReader& reader, const AXElementRef& window) const override
    {
        const std::function<std::optional<QRectF>(const AXElementRef&, int)> field =
            [&](const AXElementRef& element, int depth) -> std::optional<QRectF> {
            const auto role = elementRole(reader, element);
            if (role == u"AXTextArea"_qs || role == u"AXTextField"_qs) {
                if (const auto frame = elementFrame(reader, element)) {
                    // As far in as the recognition's 20-pixel floor allows.
                    const double inset = std::clamp((frame->height() - 20) / 2, 0.0, 4.0);
                    return frame->adjusted(4, inset, -4, -inset);
                }
            }
            if (depth <= 0)
                return std::nullopt;
            for (const AXElementRef& child : childElements(reader, element)) {
                if (auto found = field(child, depth - 1))
                    return found;
            }
            return std::nullopt;
        };
        return field(window, 12);
    }

private:
    quint32 m_colour;
};

TEST_P(WordHighlightToolkitTest, LocatesTheSelectionOnAPictureOfTheScreen)
{
    // GTK's default theme and Qt's default style.
    const quint32 selectionColour = QString::fromUtf8(GetParam()).contains(u"gtk") ? 0x3584E4 : 0x308CC6;
    TextTarget target;
    ASSERT_TRUE(target.start(QString::fromUtf8(GetParam()),
                             {QStringLiteral("--text"), QStringLiteral("The quick brown fox jumps over the lazy dog"),
                              QStringLiteral("--caret"), QStringLiteral("4"), QStringLiteral("--select-to"),
                              QStringLiteral("25")}));
    // The same window read twice: its accessibility geometry, and a picture of the screen.
    const auto native = bridgeFor(target.process.processId());
    const auto pictured = bridgeFor(target.process.processId(), std::make_shared<PicturedTarget>(selectionColour));
    ASSERT_NE(native, nullptr);
    ASSERT_NE(pictured, nullptr);
    const std::vector<WordInfo> located = extract(*native);
    ASSERT_EQ(located.size(), 4U);
    QStringList lines;
    pictured->debugOptions = {AXBridgeDebugOptions::diagnostics | AXBridgeDebugOptions::ocrWords
                              | AXBridgeDebugOptions::mappingTrace};
    pictured->debugSink = [&lines](const QString& line) { lines.append(line); };
    const std::vector<WordInfo> words = extract(*pictured);
    ASSERT_EQ(words.size(), 4U) << lines.join(u'\n').toStdString();
    const AXBridgeExtractionDiagnostics& diagnostics = *pictured->lastExtractionDiagnostics();
    EXPECT_EQ(diagnostics.path, AXBridgeExtractionPath::ocr);
    EXPECT_EQ(diagnostics.screenshotSource, AXBridgeScreenshotSource::screencaptureCLI);
    EXPECT_TRUE(diagnostics.activatedAppForVisibility);
    for (size_t i = 0; i < words.size(); ++i) {
        EXPECT_EQ(words[i].text, located[i].text) << i;
        const auto seen = frameOf(*pictured, words[i]);
        const auto reported = frameOf(*native, located[i]);
        ASSERT_TRUE(seen && reported) << i;
        // The recognised box starts where the toolkit's word starts (a few pixels of ink apart)
        // and covers it; a caret read as a bar joins the word after it into one box.
        EXPECT_LT(std::abs(seen->left() - reported->left()), 6)
            << i << " at " << seen->x() << " reported " << reported->x() << "\n"
            << lines.join(u'\n').toStdString();
        EXPECT_TRUE(seen->adjusted(-3, -3, 3, 3).contains(reported->center())) << i;
    }
    // The picture of the screen is the user's alone.
    EXPECT_EQ(QFileInfo(pictured->screenshotCapturePath).permissions() & ~(QFile::ReadUser | QFile::WriteUser),
              QFile::ReadOwner | QFile::WriteOwner);
}

// A PDF written with QPdfWriter, one line of text near the top of its page.
QString writePdf(const QString& path, const QString& line)
{
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A5));
    writer.setResolution(72);
    QPainter painter(&writer);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSize(16);
    painter.setFont(font);
    painter.drawText(QPointF(40, 80), line);
    painter.end();
    return path;
}

TEST_F(WordHighlightDesktopTest, HighlightsTheWordsSelectedInADocumentViewer)
{
    const QString path = writePdf(folder.filePath(QStringLiteral("sample.pdf")),
                                  QStringLiteral("Seven quiet lanterns glow"));
    QProcess viewer;
    viewer.start(QStringLiteral("evince"), {path});
    ASSERT_TRUE(viewer.waitForStarted(5000));
    const auto stop = qScopeGuard([&viewer] {
        viewer.terminate();
        if (!viewer.waitForFinished(3000))
            viewer.kill();
        viewer.waitForFinished(3000);
    });
    QString window;
    ASSERT_TRUE(pumpUntil(
        [&] {
        window = run(QStringLiteral("xdotool"),
                     {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                      QString::number(viewer.processId())})
                     .section(QLatin1Char('\n'), 0, 0)
                     .trimmed();
        return !window.isEmpty();
        },
        30s));
    run(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
    QThread::msleep(1500);
    const auto bridge = bridgeFor(viewer.processId());
    ASSERT_NE(bridge, nullptr);
    // Evince 43 keeps its text selection off the bus and names no document address: the caller
    // gives the selection, and the words are found in the page's own text.
    bridge->selectedTextOverride = QStringLiteral("quiet lanterns glow");
    const std::vector<WordInfo> words = extract(*bridge);
    ASSERT_EQ(words.size(), 3U);
    EXPECT_EQ(words[0].text, QStringLiteral("quiet"));
    EXPECT_EQ(words[2].text, QStringLiteral("glow"));
    EXPECT_EQ(bridge->lastExtractionDiagnostics()->selectionSource, AXBridgeSelectionSource::overrideValue);

    WordHighlightOverlay overlay(bridge, WordHighlightOverlayDependencies::system());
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
        })) << i;
    }
    ASSERT_NO_FATAL_FAILURE(expectHighlightFollowsTheWindow(overlay, *bridge, words[2], window));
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
