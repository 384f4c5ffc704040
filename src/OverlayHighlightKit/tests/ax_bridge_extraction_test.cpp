#include "OverlayHighlightKit/ax_bridge.h"

#include "OverlayHighlightKit/selection_heatmap.h"
#include "OverlayHighlightKit/tests/fixture_tree.h"
#include "Platform/ScreenCapture/screen_capture.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace OverlayHighlightKit {
namespace {

using AccessibilityKit::AXRect;
using Platform::TextRecognition::RecognitionOutcome;
using testing::FixtureTree;

struct ExtractionFixture
{
    std::shared_ptr<FixtureTree> tree = std::make_shared<FixtureTree>(4242);
    AXElementRef application = tree->add();
    AXElementRef window = tree->add(application, {{u"AXTitle"_qs, u"chat"_qs}});
    QTemporaryDir folder;
    QStringList lines;
    int activations = 0;
    int captureStatus = Platform::ScreenCapture::grabFailed;
    RecognitionOutcome outcome;

    std::unique_ptr<AXBridge> bridge(std::shared_ptr<AppTarget> target)
    {
        tree->setApplication(application);
        tree->setElement(application, u"AXFocusedWindow"_qs, window);
        tree->setFrame(window, {0, 0, 1000, 800});
        AXBridgeEnvironment environment;
        environment.reader = tree;
        environment.isTrusted = [] { return true; };
        environment.runningProcesses = [](const QString&) { return std::vector<qint32>{4242}; };
        environment.activeProcess = [] { return std::optional<qint32>(4242); };
        environment.activate = [this](qint32) { return ++activations > 0; };
        environment.captureScreens = [this](const QString&) { return captureStatus; };
        environment.recognize = [this](const QImage&) { return outcome; };
        environment.captureFolder = folder.path();
        auto made = AXBridge::make(std::move(target), environment);
        made->sleep = [](std::chrono::milliseconds) {};
        made->debugSink = [this](const QString& line) { lines.append(line); };
        made->debugOptions = AXBridgeDebugOptions::standard();
        return made;
    }
};

TEST(WordExtraction, NoWindowLeavesUnavailableDiagnostics)
{
    ExtractionFixture f;
    // A bridge whose application answers no window.
    ExtractionFixture bare;
    bare.tree->setApplication(bare.application);
    AXBridgeEnvironment environment;
    environment.reader = bare.tree;
    environment.isTrusted = [] { return true; };
    environment.runningProcesses = [](const QString&) { return std::vector<qint32>{4242}; };
    auto lonely = AXBridge::make(std::make_shared<PreviewTarget>(), environment);
    lonely->selectedTextOverride = u"words"_qs;
    EXPECT_TRUE(lonely->extractWords().empty());
    ASSERT_TRUE(lonely->lastExtractionDiagnostics().has_value());
    EXPECT_EQ(lonely->lastExtractionDiagnostics()->selectionSource, AXBridgeSelectionSource::unavailable);
    EXPECT_EQ(lonely->lastExtractionDiagnostics()->path, AXBridgeExtractionPath::native);
}

TEST(WordExtraction, SelectedRangeOfTheFocusedElementGivesItsWords)
{
    ExtractionFixture f;
    auto bridge = f.bridge(std::make_shared<PreviewTarget>());
    const QString value = u"Greeting: Hello, world! Bye"_qs;
    const auto field = f.tree->add(f.window, {{u"AXValue"_qs, value}, {u"AXSelectedText"_qs, u"Hello, world!"_qs}});
    f.tree->set(field, u"AXSelectedTextRange"_qs, AccessibilityKit::AXRange{10, 13});
    f.tree->setElement(f.application, u"AXFocusedUIElement"_qs, field);
    f.tree->setBoundsForRange(field, [](AccessibilityKit::AXRange range) {
        return std::optional<AXRect>(AXRect{{10.0 * double(range.location), 100}, {10.0 * double(range.length), 20}});
    });
    const auto words = bridge->extractWords();
    ASSERT_EQ(words.size(), 2U);
    EXPECT_EQ(words[0].text, u"hello"_qs);
    EXPECT_EQ(words[0].rangeLocation, 10);
    EXPECT_EQ(words[0].rangeLength, 5);
    EXPECT_EQ(words[0].originalText, u"Hello,"_qs);
    EXPECT_EQ(words[1].rangeLocation, 17);
    const auto& snapshot = *bridge->lastReplaySnapshot();
    EXPECT_EQ(snapshot.mappingResult.mappedWords[1].reason, u"native-selected-range"_qs);
    EXPECT_EQ(snapshot.mappingResult.lexicalMatches, 2);
    EXPECT_EQ(bridge->lastExtractionDiagnostics()->selectionSource, AXBridgeSelectionSource::focusedElementAX);
    EXPECT_EQ(bridge->lastExtractionDiagnostics()->wordCount, 2);
}

TEST(WordExtraction, CollapsedRectanglesAreEstimatedFromDefaults)
{
    ExtractionFixture f;
    auto bridge = f.bridge(std::make_shared<PreviewTarget>());
    const auto field = f.tree->add(f.window,
                                   {{u"AXValue"_qs, u"one two three"_qs}, {u"AXSelectedText"_qs, u"one two three"_qs}});
    f.tree->setFrame(field, {0, 40, 500, 60});
    f.tree->set(field, u"AXSelectedTextRange"_qs, AccessibilityKit::AXRange{0, 13});
    f.tree->setElement(f.application, u"AXFocusedUIElement"_qs, field);
    f.tree->setBoundsForRange(field, [](AccessibilityKit::AXRange) {
        return std::optional<AXRect>(AXRect{{5, 5}, {200, 30}});
    });
    const auto words = bridge->extractWords();
    ASSERT_EQ(words.size(), 3U);
    EXPECT_EQ(words[0].overrideBounds, QRectF(300, 122, 24, 22));
    EXPECT_EQ(words[1].overrideBounds, QRectF(330.4, 122, 24, 22));
    EXPECT_EQ(bridge->lastReplaySnapshot()->mappingResult.mappedWords[0].reason, u"native-selected-range-estimated"_qs);
    EXPECT_TRUE(f.lines.contains(
        u"Bounds collapse: 3/3 words degenerate; estimating (avgCharW=8.0, lineH=22.0, lineW=800)"_qs));
}

TEST(WordExtraction, OverrideTakesTheAllElementsPath)
{
    ExtractionFixture f;
    auto bridge = f.bridge(std::make_shared<PreviewTarget>());
    const auto label = f.tree->add(f.window, {{u"AXRole"_qs, u"AXStaticText"_qs}, {u"AXValue"_qs, u"plain words"_qs}});
    f.tree->setFrame(label, {0, 0, 400, 40});
    f.tree->setBoundsForRange(label, [](AccessibilityKit::AXRange range) {
        return std::optional<AXRect>(AXRect{{10.0 * double(range.location), 10}, {10.0 * double(range.length), 20}});
    });
    bridge->selectedTextOverride = u"plain words"_qs;
    const auto words = bridge->extractWords();
    ASSERT_EQ(words.size(), 2U);
    EXPECT_EQ(bridge->lastExtractionDiagnostics()->selectionSource, AXBridgeSelectionSource::overrideValue);
    EXPECT_TRUE(f.lines.contains(u"All-elements fallback: 1 text elements for selection len=11"_qs));
}

TEST(WordExtraction, CaptureSpaceOfAHighDensityScreen)
{
    EXPECT_EQ(resolveCaptureSpaceFrame({2880, 1800}, {100, 50, 600, 400}, {{QRectF(0, 0, 1440, 900), 2}}),
              QRectF(0, 0, 1440, 900));
    EXPECT_EQ(resolveCaptureSpaceFrame({3840, 1080}, {100, 50, 600, 400},
                                       {{QRectF(0, 0, 1920, 1080), 1}, {QRectF(1920, 0, 1920, 1080), 1}}),
              QRectF(0, 0, 3840, 1080));
    EXPECT_EQ(resolveCaptureSpaceFrame({640, 480}, {}, {}), QRectF(0, 0, 640, 480));
}

RecognitionOutcome recognizedLine(const QStringList& words, QRectF firstBox, double step)
{
    RecognitionOutcome outcome;
    Platform::TextRecognition::RecognizedLine line;
    line.text = words.join(QLatin1Char(' '));
    for (qsizetype i = 0; i < words.size(); ++i)
        line.words.push_back({words[i], firstBox.translated(step * double(i), 0), 90});
    outcome.lines.push_back(line);
    return outcome;
}

TEST(WordExtraction, RecognisedWordsAreAnchoredAndMapped)
{
    ExtractionFixture f;
    auto bridge = f.bridge(std::make_shared<SlackTarget>());
    const auto message = f.tree->add(f.window, {{u"AXRole"_qs, u"AXStaticText"_qs}, {u"AXValue"_qs, u"x"_qs}});
    f.tree->setFrame(message, {0, 0, 1000, 400});
    bridge->selectedTextOverride = u"deploy the build"_qs;
    QImage picture(1000, 800, QImage::Format_RGB32);
    picture.fill(Qt::white);
    bridge->screenshotProvider = [picture] { return std::optional<QImage>(picture); };
    // Boxes are fractions of the crop (the window) from its bottom left: the line sits at y 160.
    f.outcome = recognizedLine({u"please"_qs, u"deploy"_qs, u"the"_qs, u"build"_qs}, QRectF(0.1, 0.775, 0.05, 0.025),
                               0.06);
    const auto words = bridge->extractWords();
    ASSERT_EQ(words.size(), 3U);
    EXPECT_EQ(words[0].text, u"deploy"_qs);
    EXPECT_EQ(words[0].element, message);
    EXPECT_EQ(words[0].accessibilityFrame(*f.tree), QRectF(160, 160, 50, 20));
    EXPECT_EQ(f.activations, 0);
    const auto& diagnostics = *bridge->lastExtractionDiagnostics();
    EXPECT_EQ(diagnostics.path, AXBridgeExtractionPath::ocr);
    EXPECT_EQ(diagnostics.screenshotSource, AXBridgeScreenshotSource::injectedProvider);
    EXPECT_EQ(diagnostics.wordCount, 3);
    EXPECT_EQ(bridge->lastReplaySnapshot()->screenshotSize, QSizeF(1000, 800));
    // The words follow their element when it moves.
    f.tree->setFrame(message, {30, 20, 1000, 400});
    EXPECT_EQ(words[0].accessibilityFrame(*f.tree), QRectF(190, 180, 50, 20));
}

TEST(WordExtraction, WithoutAProviderTheTargetIsActivatedAndAFailedCaptureIsSaid)
{
    using namespace Platform::ScreenCapture;
    const std::pair<int, QString> cases[] = {
        {grabFailed, u"screencapture failed: no screen could be grabbed. Check Screen Recording permission."_qs},
        {writeFailed, u"screencapture exited with status 3. Check Screen Recording permission."_qs},
        // Said to be written, but no picture there.
        {captured, u"Failed to load screenshot image"_qs},
    };
    for (const auto& [status, line] : cases) {
        ExtractionFixture f;
        f.captureStatus = status;
        auto bridge = f.bridge(std::make_shared<SlackTarget>());
        bridge->selectedTextOverride = u"anything"_qs;
        EXPECT_TRUE(bridge->extractWords().empty());
        EXPECT_EQ(f.activations, 1);
        EXPECT_TRUE(bridge->lastExtractionDiagnostics()->activatedAppForVisibility);
        EXPECT_EQ(bridge->lastExtractionDiagnostics()->screenshotSource, AXBridgeScreenshotSource::screencaptureCLI);
        EXPECT_TRUE(f.lines.contains(line)) << f.lines.join(u'\n').toStdString();
        EXPECT_FALSE(bridge->lastReplaySnapshot().has_value());
    }
    ExtractionFixture f;
    auto bridge = f.bridge(std::make_shared<SlackTarget>());
    EXPECT_TRUE(bridge->extractWords().empty());
    EXPECT_TRUE(f.lines.contains(u"No selection text available"_qs));
    EXPECT_FALSE(bridge->lastExtractionDiagnostics()->activatedAppForVisibility);
}

TEST(WordExtraction, TheSelectionIsRecognisedAsDarkTextOnLight)
{
    QImage picture(200, 40, QImage::Format_RGB32);
    picture.fill(Qt::white);
    const QColor selection(0x30, 0x8C, 0xC6);
    const auto paint = [&picture](QRect area, QColor colour) {
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                picture.setPixel(x, y, colour.rgb());
    };
    // Light text on the selection, dark text beside it, and a light-blue selection with dark text.
    paint(QRect(10, 10, 60, 20), selection);
    paint(QRect(40, 14, 2, 12), QColor(Qt::white));
    paint(QRect(90, 14, 2, 12), QColor(20, 20, 20));
    paint(QRect(120, 10, 60, 20), QColor(0xB0, 0xD4, 0xEE));
    paint(QRect(150, 14, 2, 12), QColor(20, 20, 20));
    const auto hint = SelectionHeatmap::ColorHint::fromRGB(0x308CC6, 12, 8);
    const QImage plain = SelectionHeatmap::withSelectionAsPlainText(picture, hint);
    EXPECT_EQ(plain.size(), picture.size());
    EXPECT_EQ(qGray(plain.pixel(20, 20)), 255);
    EXPECT_LT(qGray(plain.pixel(40, 20)), 100);
    EXPECT_EQ(plain.pixel(90, 20), picture.pixel(90, 20));
    EXPECT_EQ(plain.pixel(5, 5), qRgb(255, 255, 255));
    EXPECT_GT(qGray(plain.pixel(130, 20)), 200);
    EXPECT_LT(qGray(plain.pixel(150, 20)), 100);
}

} // namespace
} // namespace OverlayHighlightKit
