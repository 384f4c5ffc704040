#include "OverlayHighlightKit/WordHighlightOverlay/word_highlight_overlay.h"

#include "OverlayHighlightKit/tests/fixture_tree.h"

#include "Platform/Compositing/window_composition.h"
#include "Platform/Pointer/fake_pointer_monitor.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QTemporaryDir>

#include <chrono>
#include <thread>

namespace OverlayHighlightKit {
namespace {

using AccessibilityKit::AXRect;
using Platform::Pointer::PointerButton;
using testing::FixtureTree;

bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(5))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A target window with one scroll pane of text whose words lie on a line of 20-point boxes.
struct OverlayFixture
{
    std::shared_ptr<FixtureTree> tree = std::make_shared<FixtureTree>(4242);
    AXElementRef application = tree->add();
    AXElementRef window = tree->add(application, {{u"AXTitle"_qs, u"notes.txt"_qs}});
    AXElementRef pane = tree->add(window, {{u"AXRole"_qs, u"AXScrollArea"_qs}});
    AXElementRef text = tree->add(pane, {{u"AXRole"_qs, u"AXTextArea"_qs}});
    std::optional<qint32> active = 4242;
    QPointF textOrigin{100, 200};
    double now = 1000;
    int extractions = 0;
    std::vector<WordInfo> reextracted;
    QTemporaryDir folder;
    Platform::Pointer::FakePointerMonitor pointer;
    Platform::FakeCompositorWatch compositor{true};
    std::shared_ptr<AXBridge> bridge;
    std::unique_ptr<WordHighlightOverlay> overlay;

    explicit OverlayFixture(std::shared_ptr<AppTarget> target = std::make_shared<SlackTarget>())
    {
        tree->setApplication(application);
        tree->setElement(application, u"AXFocusedWindow"_qs, window);
        tree->setFrame(window, {50, 100, 900, 700});
        tree->setFrame(pane, {50, 150, 900, 600});
        tree->setBoundsForRange(text, [this](AccessibilityKit::AXRange range) -> std::optional<AXRect> {
            return AXRect{{textOrigin.x() + 50.0 * static_cast<double>(range.location), textOrigin.y()}, {40, 18}};
        });
        AXBridgeEnvironment environment;
        environment.reader = tree;
        environment.isTrusted = [] { return true; };
        environment.runningProcesses = [](const QString&) { return std::vector<qint32>{4242}; };
        environment.activeProcess = [this] { return active; };
        environment.captureFolder = folder.path();
        bridge = AXBridge::make(std::move(target), environment);
        WordHighlightOverlayDependencies deps;
        deps.pointer = &pointer;
        deps.compositor = &compositor;
        deps.runOffMain = [](std::function<void()> job) { std::thread(std::move(job)).detach(); };
        deps.now = [this] { return now; };
        deps.extractWords = [this](AXBridge&) {
            ++extractions;
            return reextracted;
        };
        overlay = std::make_unique<WordHighlightOverlay>(bridge, deps);
    }

    WordInfo word(qint64 location, const QString& text) const
    {
        return WordInfo{text, this->text, location, 1, 0, 0, 0, 0, {}, {}};
    }
    void settle()
    {
        int applied = 0;
        const auto connection = QObject::connect(overlay.get(), &WordHighlightOverlay::layoutApplied,
                                                 [&applied] { ++applied; });
        pumpUntil([&] { return applied > 0; }, std::chrono::seconds(2));
        // Let a read asked for meanwhile land as well.
        pumpUntil([] { return false; }, std::chrono::milliseconds(30));
        QObject::disconnect(connection);
    }
    void tick()
    {
        now += 1.0;
        overlay->trackingTick();
    }
};

TEST(WordHighlightOverlay, FrameIsTheWordGrownByOnePoint)
{
    EXPECT_EQ(WordHighlightOverlay::highlightFrameFor({100, 200, 40, 18}, 1), QRect(99, 199, 42, 20));
    EXPECT_EQ(WordHighlightOverlay::highlightFrameFor({100, 200, 40, 18}, 2), QRect(50, 100, 21, 10));
}

TEST(WordHighlightOverlay, AdvanceStepsThroughTheWordsAndWraps)
{
    OverlayFixture f;
    ASSERT_NE(f.bridge, nullptr);
    EXPECT_EQ(f.overlay->advance(), -1);
    std::vector<std::pair<int, QString>> told;
    f.overlay->onWordChange = [&told](int index, const QString& text) { told.emplace_back(index, text); };
    f.overlay->setWords({f.word(0, u"one"_qs), f.word(1, u"two"_qs), f.word(2, u"three"_qs)});
    f.overlay->show();
    EXPECT_EQ(f.overlay->advance(), 0);
    f.settle();
    EXPECT_TRUE(f.overlay->highlightWindow().isVisible());
    EXPECT_EQ(f.overlay->highlightWindow().geometry(), QRect(99, 199, 42, 20));
    EXPECT_EQ(f.overlay->advance(), 1);
    f.settle();
    EXPECT_EQ(f.overlay->highlightWindow().geometry(), QRect(149, 199, 42, 20));
    EXPECT_EQ(f.overlay->advance(), 2);
    EXPECT_EQ(f.overlay->advance(), 0);
    EXPECT_EQ(told.front(), (std::pair<int, QString>{0, u"one"_qs}));
    EXPECT_EQ(told.size(), 4U);

    f.overlay->setCurrentIndex(5);
    f.settle();
    EXPECT_FALSE(f.overlay->currentWord().has_value());
    EXPECT_FALSE(f.overlay->highlightWindow().isVisible());
    EXPECT_FALSE(f.overlay->debugElementWindow().isVisible());
}

TEST(WordHighlightOverlay, WordsOutsideTheContentAreaAreHidden)
{
    OverlayFixture f;
    f.tree->setFrame(f.pane, {0, 100, 800, 400});
    f.overlay->setWords({f.word(0, u"low"_qs)});
    f.overlay->show();
    f.overlay->advance();
    for (const auto& [y, shown] : {std::pair{511.0, false}, std::pair{471.0, true}}) {
        f.textOrigin = {100, y};
        f.tick();
        f.settle();
        EXPECT_EQ(f.overlay->cachedClipRect(), QRectF(0, 100, 800, 400));
        EXPECT_EQ(f.overlay->highlightWindow().isVisible(), shown) << y;
    }
}

TEST(WordHighlightOverlay, HiddenWhileTheWindowShowsAnotherDocumentOrTheAppIsInactive)
{
    OverlayFixture f;
    f.overlay->setWords({f.word(0, u"one"_qs)});
    f.overlay->show();
    f.overlay->advance();
    f.settle();
    ASSERT_TRUE(f.overlay->highlightWindow().isVisible());
    f.tree->set(f.window, u"AXTitle"_qs, u"other.txt"_qs);
    f.tick();
    f.settle();
    EXPECT_FALSE(f.overlay->highlightWindow().isVisible());
    f.tree->set(f.window, u"AXTitle"_qs, u"notes.txt"_qs);
    f.tick();
    f.settle();
    EXPECT_TRUE(f.overlay->highlightWindow().isVisible());
    f.active = 1;
    f.tick();
    f.settle();
    EXPECT_FALSE(f.overlay->highlightWindow().isVisible());
}

TEST(WordHighlightOverlay, ResizesAddUpUntilTenPointsThenWordsAreExtractedAgain)
{
    OverlayFixture f;
    f.reextracted = {f.word(0, u"new"_qs), f.word(1, u"words"_qs)};
    f.overlay->setWords({f.word(0, u"a"_qs), f.word(1, u"b"_qs), f.word(2, u"c"_qs)});
    f.overlay->show();
    f.overlay->advance();
    f.overlay->advance();
    f.overlay->advance();
    f.settle();
    f.tree->setFrame(f.window, {50, 100, 908, 700});
    f.tick();
    f.settle();
    pumpUntil([] { return false; }, std::chrono::milliseconds(700));
    EXPECT_EQ(f.extractions, 0);
    f.tree->setFrame(f.window, {50, 100, 916, 700});
    f.tick();
    f.settle();
    bool replaced = false;
    QObject::connect(f.overlay.get(), &WordHighlightOverlay::wordsReextracted, [&replaced] { replaced = true; });
    EXPECT_TRUE(pumpUntil([&] { return replaced; }));
    EXPECT_EQ(f.extractions, 1);
    EXPECT_EQ(f.overlay->wordCount(), 2);
    EXPECT_EQ(f.overlay->currentIndex(), 1);
}

TEST(WordHighlightOverlay, NoResizeChecksForTargetsReadByAccessibility)
{
    OverlayFixture f(std::make_shared<PreviewTarget>());
    f.tree->set(f.window, u"AXDocument"_qs, u"file:///tmp/a.pdf"_qs);
    f.overlay->setWords({f.word(0, u"a"_qs)});
    f.overlay->show();
    f.overlay->advance();
    f.settle();
    f.tree->setFrame(f.window, {50, 100, 1200, 700});
    f.tick();
    f.settle();
    pumpUntil([] { return false; }, std::chrono::milliseconds(700));
    EXPECT_EQ(f.extractions, 0);
}

TEST(WordHighlightOverlay, DragMovesTheHighlightByTheWindowsOffsetWithoutReadingTheWord)
{
    OverlayFixture f;
    f.overlay->setWords({f.word(0, u"one"_qs)});
    f.overlay->show();
    f.overlay->advance();
    f.settle();
    const QRect before = f.overlay->highlightWindow().geometry();
    f.pointer.press(PointerButton::primary);
    pumpUntil([] { return false; }, std::chrono::milliseconds(30));
    // The word's own bounds stop answering: only the window's move can carry the highlight.
    f.tree->setBoundsForRange(f.text, {});
    f.tree->setFrame(f.window, {80, 120, 900, 700});
    f.pointer.moveTo({10, 10});
    ASSERT_TRUE(pumpUntil([&] { return f.overlay->highlightWindow().geometry() != before; }));
    EXPECT_TRUE(f.overlay->isDragging());
    EXPECT_EQ(f.overlay->highlightWindow().geometry(), before.translated(30, 20));
    EXPECT_TRUE(f.overlay->highlightWindow().isVisible());
    f.pointer.release(PointerButton::primary);
    EXPECT_FALSE(f.overlay->isDragging());
    // 50 ms after the release the word is laid out again from its bounds (none now: hidden).
    EXPECT_TRUE(pumpUntil([&] { return !f.overlay->highlightWindow().isVisible(); }));
}

TEST(WordHighlightOverlay, WithoutACompositorTheHighlightIsAnOutline)
{
    OverlayFixture f;
    EXPECT_FALSE(f.overlay->highlightWindow().isOutlineOnly());
    f.compositor.setCompositing(false);
    EXPECT_TRUE(f.overlay->highlightWindow().isOutlineOnly());
    f.overlay->setWords({f.word(0, u"one"_qs)});
    f.overlay->show();
    f.overlay->advance();
    f.settle();
    const QRegion ring = f.overlay->highlightWindow().mask();
    EXPECT_TRUE(ring.contains(QPoint(0, 10)));
    EXPECT_FALSE(ring.contains(QPoint(21, 10)));
    f.compositor.setCompositing(true);
    EXPECT_TRUE(f.overlay->highlightWindow().mask().isEmpty());
}

TEST(WordHighlightOverlay, AHungTargetLeavesTheTickFree)
{
    OverlayFixture f;
    std::atomic<bool> release{false};
    f.tree->setBoundsForRange(f.text, [&release](AccessibilityKit::AXRange) -> std::optional<AXRect> {
        while (!release.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return std::nullopt;
    });
    f.overlay->setWords({f.word(0, u"one"_qs)});
    f.overlay->show();
    f.overlay->advance();
    const auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < 10; ++i)
        f.tick();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(100));
    release = true;
    f.settle();
    EXPECT_FALSE(f.overlay->highlightWindow().isVisible());
}

} // namespace
} // namespace OverlayHighlightKit

int main(int argc, char** argv)
{
    QGuiApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
