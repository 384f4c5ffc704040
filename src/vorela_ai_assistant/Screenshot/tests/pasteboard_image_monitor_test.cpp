#include "Screenshot/pasteboard_image_monitor.h"

#include "Foundation/testing/run.h"

#include <QBuffer>
#include <QImageWriter>

#include <gtest/gtest.h>

using namespace vorela::screenshot;
using namespace std::chrono_literals;

namespace {

QByteArray encoded(const char* format)
{
    QImage image(12, 6, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

class FakeReading final : public PasteboardReading
{
public:
    qint64 changeCount() const override { return count; }
    QCoro::Task<std::optional<QByteArray>> data(QByteArray type) override
    {
        ++reads;
        std::optional<QByteArray> found;
        if (readsUntilReadable > 0) {
            --readsUntilReadable;
            co_return found;
        }
        if (types.contains(type))
            found = types.value(type);
        co_return found;
    }
    void put(const QByteArray& type, const QByteArray& bytes)
    {
        types.insert(type, bytes);
        ++count;
    }

    qint64 count = 3;
    QHash<QByteArray, QByteArray> types;
    int reads = 0;
    // Reads that find nothing even though the data is there (the owner is still writing it).
    int readsUntilReadable = 0;
};

struct Outcomes
{
    std::optional<ScreenshotCaptureDiagnostics> image;
    int cancelled = 0;
    int blocked = 0;
    int total() const { return (image ? 1 : 0) + cancelled + blocked; }
};

class PasteboardImageMonitorTest : public fdn::testing::FakeClockTest
{
protected:
    std::shared_ptr<PasteboardImageMonitor> start()
    {
        auto monitor = std::make_shared<PasteboardImageMonitor>(
            reading, [this] { return processRunning; }, [this] { return overlayVisible; }, &clock);
        monitor->start([this](QImage, ScreenshotCaptureDiagnostics d) { outcomes.image = d; },
                       [this] { ++outcomes.cancelled; }, [this] { ++outcomes.blocked; });
        // The poll starts from the queue: let it begin its first wait at time 0.
        fdn::testing::runUntilIdle();
        return monitor;
    }
    // Moves time on tick by tick (0.2 s each), letting every poll run.
    void ticks(int count)
    {
        for (int i = 0; i < count; ++i) {
            clock.advance(200ms);
            fdn::testing::runUntilIdle();
        }
    }

    std::shared_ptr<FakeReading> reading = std::make_shared<FakeReading>();
    bool processRunning = false;
    bool overlayVisible = false;
    Outcomes outcomes;
};

} // namespace

TEST_F(PasteboardImageMonitorTest, AToolThatNeverShowsUpIsABlockedShortcutAtTheFirstTickPastTheTimeout)
{
    auto monitor = start();
    ticks(7); // 1.4 s
    EXPECT_EQ(outcomes.total(), 0);
    ticks(1); // 1.6 s
    EXPECT_EQ(outcomes.blocked, 1);
    EXPECT_EQ(monitor->diagnostics().dataReadRetries, 0);
    EXPECT_FALSE(monitor->isWatching());
    ticks(20);
    EXPECT_EQ(outcomes.total(), 1);
}

TEST_F(PasteboardImageMonitorTest, AToolThatGoesAwayWithoutAPictureCancelsAfterTheGrace)
{
    auto monitor = start();
    processRunning = true;
    ticks(2); // seen at 0.4 s
    processRunning = false;
    ticks(1); // gone at 0.6 s
    ticks(2); // 1.0 s: exactly 0.4 s gone
    EXPECT_EQ(outcomes.total(), 0);
    ticks(1); // 1.2 s: 0.6 s gone
    EXPECT_EQ(outcomes.cancelled, 1);
}

TEST_F(PasteboardImageMonitorTest, AToolSeenAgainClearsItsDisappearance)
{
    auto monitor = start();
    overlayVisible = true;
    ticks(2);
    overlayVisible = false;
    ticks(1);
    EXPECT_TRUE(monitor->watchState().overlayDisappearedAt.has_value());
    overlayVisible = true;
    ticks(1);
    EXPECT_FALSE(monitor->watchState().overlayDisappearedAt.has_value());
    ticks(10);
    EXPECT_EQ(outcomes.total(), 0);
}

TEST_F(PasteboardImageMonitorTest, APictureOnTheClipboardEndsTheWatch)
{
    auto monitor = start();
    processRunning = true;
    ticks(3);
    reading->put("image/png", encoded("PNG"));
    processRunning = false;
    ticks(1);
    ASSERT_TRUE(outcomes.image.has_value());
    EXPECT_EQ(*outcomes.image, (ScreenshotCaptureDiagnostics{0, false}));
    ticks(20);
    EXPECT_EQ(outcomes.total(), 1);
}

TEST_F(PasteboardImageMonitorTest, APictureReadableOnlyAtTheFinalCheckIsRescued)
{
    auto monitor = start();
    processRunning = true;
    ticks(1);
    processRunning = false;
    reading->put("image/png", encoded("PNG"));
    // Every read finds nothing until the teardown tick's final check: two types per failed read.
    reading->readsUntilReadable = 2 * 4;
    ticks(4); // gone at 0.4 s, teardown at 1.0 s
    ASSERT_TRUE(outcomes.image.has_value());
    EXPECT_TRUE(outcomes.image->rescuedAtTeardown);
    EXPECT_EQ(outcomes.image->dataReadRetries, 4);
}

TEST_F(PasteboardImageMonitorTest, TheSafetyNetCancelsAToolLeftOpen)
{
    auto monitor = start();
    processRunning = true;
    overlayVisible = true;
    ticks(150); // 30.0 s
    EXPECT_EQ(outcomes.total(), 0);
    ticks(1);
    EXPECT_EQ(outcomes.cancelled, 1);
}

TEST_F(PasteboardImageMonitorTest, UndecodablePngIsARetryAtEveryTickEvenBesideValidTiff)
{
    auto monitor = start();
    processRunning = true;
    reading->types.insert("image/png", QByteArray("\x89PNG broken"));
    reading->put("image/tiff", encoded("TIFF"));
    ticks(5);
    EXPECT_EQ(outcomes.total(), 0);
    EXPECT_EQ(monitor->diagnostics().dataReadRetries, 5);
}

TEST_F(PasteboardImageMonitorTest, TiffIsReadWhenThereIsNoPng)
{
    if (!QImageWriter::supportedImageFormats().contains("tiff"))
        GTEST_SKIP() << "no TIFF image plugin";
    auto monitor = start();
    reading->put("image/tiff", encoded("TIFF"));
    ticks(1);
    ASSERT_TRUE(outcomes.image.has_value());
    EXPECT_EQ(outcomes.image->dataReadRetries, 0);
}

TEST_F(PasteboardImageMonitorTest, ADroppedMonitorStopsPolling)
{
    auto monitor = start();
    monitor.reset();
    ticks(20);
    EXPECT_EQ(outcomes.total(), 0);
}
