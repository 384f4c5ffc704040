// The recognition queue's engine: freed once idle, started again by the next reading.
#include "Screenshot/vision_ocr_service.h"

#include "Platform/TextRecognition/tests/screen_pictures.h"

#include "Foundation/fake_clock.h"
#include "Foundation/serial_queue.h"

#include <gtest/gtest.h>

#include <latch>

using namespace vorela::screenshot;
using namespace std::chrono_literals;

namespace {

constexpr auto spokenLine = "Read this line again after the pause";

QImage linePicture()
{
    return Platform::TextRecognition::testing::drawnPicture(QStringLiteral("one line"), {720, 100},
                                                            {QString::fromLatin1(spokenLine)}, {.pixelSize = 20})
        .image;
}

class OCREngineIdleTest : public ::testing::Test
{
protected:
    QString read()
    {
        QString text = queue.sync([this] { return performer->perform(picture).text; });
        settle();
        return text;
    }
    bool holdsEngine()
    {
        return queue.sync([this] { return performer->holdsEngine(); });
    }
    // The queue's jobs so far have run: the waits they started sleep on the clock.
    void settle()
    {
        queue.sync([] {});
    }
    // Time stops at each wake until the queue has acted on it, as a real clock's would: a wait
    // woken while the clock still runs on from this thread would measure what is left too late.
    void pass(fdn::Duration d)
    {
        const fdn::UptimeInstant target = clock.uptimeNow() + d;
        for (auto next = clock.nextDeadline(); next && *next <= target; next = clock.nextDeadline()) {
            clock.advanceToNextDeadline();
            settle();
        }
        clock.advance(target - clock.uptimeNow());
        settle();
    }

    fdn::FakeClock clock;
    fdn::SerialQueue queue{QStringLiteral("test-ocr-idle")};
    std::shared_ptr<VisionOCRRequestPerformer> performer = std::make_shared<VisionOCRRequestPerformer>(
        Platform::TextRecognition::RecognitionLimits{}, EngineIdleRelease{&clock, 30s});
    const QImage picture = linePicture();
};

} // namespace

TEST_F(OCREngineIdleTest, TheEngineGoesAfterTheIdleTimeNotBeforeAndComesBackForTheSameText)
{
    const QString first = read();
    ASSERT_EQ(first, QString::fromLatin1(spokenLine));
    pass(20s);
    EXPECT_EQ(read(), first);
    pass(20s);
    EXPECT_TRUE(holdsEngine()) << "40 s after the first reading, but only 20 s after the last";
    pass(10s);
    EXPECT_FALSE(holdsEngine());

    EXPECT_EQ(read(), first);
    EXPECT_TRUE(holdsEngine());
}

TEST_F(OCREngineIdleTest, AReadingAskedWhileTheReleaseIsDueAnswers)
{
    struct Row
    {
        const char* name;
        // Asked before the wait wakes (it runs first), or right behind the release.
        bool askedFirst;
    };
    const Row rows[] = {{"asked first: the engine stays", true}, {"behind the release: started again", false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(read(), QString::fromLatin1(spokenLine));
        // The queue is held while the clock passes, so the release and the reading queue up.
        std::latch hold(1);
        queue.async([&hold] { hold.wait(); });
        QString answer;
        const auto ask = [&] { queue.async([&] { answer = performer->perform(picture).text; }); };
        if (row.askedFirst)
            ask();
        clock.advance(30s);
        if (!row.askedFirst)
            ask();
        hold.count_down();
        settle();
        EXPECT_EQ(answer, QString::fromLatin1(spokenLine));
        EXPECT_TRUE(holdsEngine());
        pass(30s);
        EXPECT_FALSE(holdsEngine());
    }
}

// A capture's shortcut pressed: the engine starts while the user selects, the picture is read on
// it, and a capture given up leaves it to go as a reading does.
TEST_F(OCREngineIdleTest, APictureOnItsWayStartsTheEngineAheadWhichGoesWhenNoneCame)
{
    VisionOCRService service(
        performer, {.observability = [] { return std::shared_ptr<vorela::AppObservability>(); }, .queue = &queue});
    ASSERT_FALSE(holdsEngine());
    service.prepareForPicture();
    settle();
    EXPECT_TRUE(holdsEngine());
    pass(20s);
    EXPECT_TRUE(holdsEngine());
    pass(10s);
    EXPECT_FALSE(holdsEngine()) << "no picture came: the engine goes 30 s after it started";

    service.prepareForPicture();
    settle();
    pass(20s);
    ASSERT_TRUE(holdsEngine());
    EXPECT_EQ(read(), QString::fromLatin1(spokenLine));
    pass(20s);
    EXPECT_TRUE(holdsEngine()) << "40 s after the start, but only 20 s after the reading";
}
