#include "OverlayHighlightKit/ax_bridge.h"

#include "OverlayHighlightKit/tests/fixture_tree.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace OverlayHighlightKit {
namespace {

using testing::FixtureTree;

struct BridgeFixture
{
    std::shared_ptr<FixtureTree> tree = std::make_shared<FixtureTree>(4242);
    bool trusted = true;
    std::vector<qint32> running{4242};
    QTemporaryDir folder;

    AXBridgeEnvironment environment()
    {
        AXBridgeEnvironment environment;
        environment.reader = tree;
        environment.isTrusted = [this] { return trusted; };
        environment.runningProcesses = [this](const QString& id) {
            return id == u"slack"_qs ? running : std::vector<qint32>{};
        };
        environment.activeProcess = [] { return std::optional<qint32>(4242); };
        environment.captureFolder = folder.path();
        return environment;
    }
};

TEST(AXBridge, MadeOnlyForATrustedProcessAndARunningApplication)
{
    BridgeFixture fixture;
    fixture.tree->setApplication(fixture.tree->add());
    auto target = std::make_shared<SlackTarget>();
    fixture.trusted = false;
    EXPECT_EQ(AXBridge::make(target, fixture.environment()), nullptr);
    fixture.trusted = true;
    fixture.running.clear();
    EXPECT_EQ(AXBridge::make(target, fixture.environment()), nullptr);
    fixture.running = {4242};
    const auto bridge = AXBridge::make(target, fixture.environment());
    ASSERT_NE(bridge, nullptr);
    EXPECT_EQ(bridge->pid(), 4242);
    EXPECT_EQ(bridge->debugOptions.rawValue, 0);
    EXPECT_EQ(bridge->debugWordDumpLimit, 220);
    EXPECT_EQ(bridge->pdfKitBoundsMode, PDFKitBoundsMode::never);
    EXPECT_TRUE(bridge->isAppActive());
    EXPECT_EQ(AXBridge::make(std::make_shared<PreviewTarget>(), fixture.environment()), nullptr);
}

TEST(AXBridge, CapturePathIsFreshPrivateAndRemovedWithTheBridge)
{
    BridgeFixture fixture;
    fixture.tree->setApplication(fixture.tree->add());
    auto target = std::make_shared<SlackTarget>();
    auto first = AXBridge::make(target, fixture.environment());
    const auto second = AXBridge::make(target, fixture.environment());
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->screenshotCapturePath, second->screenshotCapturePath);
    EXPECT_TRUE(first->screenshotCapturePath.startsWith(fixture.folder.path() + u"/axtree_ocr_"_qs));
    EXPECT_TRUE(first->screenshotCapturePath.endsWith(u".png"_qs));
    const QString path = first->screenshotCapturePath;
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    first.reset();
    EXPECT_FALSE(QFile::exists(path));
}

TEST(AXBridge, FocusedWindowFallsBackToTheMainWindow)
{
    BridgeFixture fixture;
    const auto application = fixture.tree->add();
    fixture.tree->setApplication(application);
    const auto bridge = AXBridge::make(std::make_shared<SlackTarget>(), fixture.environment());
    ASSERT_NE(bridge, nullptr);
    EXPECT_FALSE(bridge->focusedWindowElement().has_value());
    const auto main = fixture.tree->add(application);
    fixture.tree->setElement(application, u"AXMainWindow"_qs, main);
    EXPECT_EQ(bridge->focusedWindowElement(), main);
    const auto focused = fixture.tree->add(application);
    fixture.tree->setElement(application, u"AXFocusedWindow"_qs, focused);
    EXPECT_EQ(bridge->focusedWindowElement(), focused);
}

TEST(AXBridgeReplaySnapshot, CodesRectanglesAsPairsAndLeavesTheHintOut)
{
    AXBridgeReplaySnapshot snapshot;
    snapshot.extractionPath = AXBridgeExtractionPath::ocr;
    snapshot.selectionSource = AXBridgeSelectionSource::targetFallback;
    snapshot.mappingInput.selectionText = u"hi"_qs;
    snapshot.captureSpaceFrame = QRectF(0, 0, 1920, 1080);
    snapshot.windowFrame = QRectF(10, 20, 800, 600);
    snapshot.screenshotSize = QSizeF(1920, 1080);
    const QJsonObject object = fdn::JsonEncoder().toValue(snapshot).toObject();
    EXPECT_FALSE(object.contains(u"selectionOriginHintTimestamp"));
    EXPECT_EQ(object.value(u"extractionPath"), u"ocr"_qs);
    EXPECT_EQ(object.value(u"selectionSource"), u"target-fallback"_qs);
    EXPECT_EQ(object.value(u"screenshotSize").toArray(), (QJsonArray{1920, 1080}));
    EXPECT_EQ(fdn::JsonDecoder().fromValue<AXBridgeReplaySnapshot>(object), snapshot);

    QJsonObject unknownPath = object;
    unknownPath.insert(u"extractionPath"_qs, u"pdf"_qs);
    EXPECT_THROW(fdn::JsonDecoder().fromValue<AXBridgeReplaySnapshot>(unknownPath), fdn::DecodingError);
    QJsonObject missing = object;
    missing.remove(u"windowFrame"_qs);
    EXPECT_THROW(fdn::JsonDecoder().fromValue<AXBridgeReplaySnapshot>(missing), fdn::DecodingError);
    snapshot.selectionOriginHintTimestamp = 789.5;
    EXPECT_EQ(fdn::JsonDecoder().fromValue<AXBridgeReplaySnapshot>(fdn::JsonEncoder().toValue(snapshot)), snapshot);
}

} // namespace
} // namespace OverlayHighlightKit

namespace OverlayHighlightKit {
namespace {

TEST(AXBridgeDebugLines, OtherApplicationsTextStaysOutOfTheLogByDefault)
{
    BridgeFixture fixture;
    const auto application = fixture.tree->add();
    fixture.tree->setApplication(application);
    const auto window = fixture.tree->add(application);
    fixture.tree->setElement(application, u"AXFocusedWindow"_qs, window);
    const auto bridge = AXBridge::make(std::make_shared<PreviewTarget>(u"slack"_qs), fixture.environment());
    ASSERT_NE(bridge, nullptr);
    QStringList lines;
    bridge->debugSink = [&lines](const QString& line) { lines.append(line); };
    bridge->selectedTextOverride = u"private words"_qs;
    bridge->extractWords();
    EXPECT_TRUE(lines.isEmpty()) << lines.join(u'|').toStdString();
}

} // namespace
} // namespace OverlayHighlightKit
