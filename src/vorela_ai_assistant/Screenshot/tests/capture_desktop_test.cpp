// The capture tool on a real X display: a window of known text, our overlay driven with xdotool,
// and the captured region read by the recognizer.
#include "Screenshot/screencapture_process.h"
#include "Screenshot/vision_ocr_service.h"

#include "Foundation/testing/desktop.h"
#include "Foundation/testing/run.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

using namespace vorela::screenshot;
using Case = ScreenshotCaptureError::Case;

namespace {

const QString knownText = QStringLiteral("Read this sentence aloud please");

// Runs xdotool steps once the overlay is on screen, on a thread of its own while the capture waits.
class OverlayDriver
{
public:
    explicit OverlayDriver(QString steps)
        : m_thread([steps = std::move(steps)] {
            const QByteArray script =
                QStringLiteral(
                    "timeout 10 xdotool search --sync --name 'Vorela screen capture' >/dev/null && sleep 0.3 && ")
                    .toUtf8()
                + steps.toUtf8();
            [[maybe_unused]] const int status = std::system(script.constData());
        })
    {
    }
    ~OverlayDriver() { m_thread.join(); }

private:
    std::thread m_thread;
};

class CaptureDesktopTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!fdn::testing::hasXDisplay())
            GTEST_SKIP() << "needs an X display";
        window.start(QStringLiteral(VORELA_TEXT_WINDOW), {knownText});
        ASSERT_TRUE(window.waitForReadyRead(5000));
    }
    void TearDown() override
    {
        window.kill();
        window.waitForFinished();
    }

    std::shared_ptr<ScreencaptureProcess> makeCapturer(std::chrono::milliseconds toolTimeout = std::chrono::seconds(35))
    {
        ScreencaptureProcessEnvironment environment;
        environment.executable = QStringLiteral(VORELA_EXECUTABLE);
        environment.temporaryDirectory = directory.path();
        environment.toolTimeout = toolTimeout;
        return std::make_shared<ScreencaptureProcess>(environment);
    }

    QStringList leftovers() const { return QDir(directory.path()).entryList(QDir::Files); }

    QProcess window;
    QTemporaryDir directory;
};

} // namespace

TEST_F(CaptureDesktopTest, ADraggedRegionIsCapturedInDevicePixelsAndItsTextRead)
{
    auto capturer = makeCapturer();
    ScreenshotCaptureResult result;
    {
        OverlayDriver driver(QStringLiteral("xdotool mousemove 90 90 mousedown 1 mousemove 400 150 mousemove 870 200 "
                                            "mouseup 1"));
        result = fdn::testing::runTask(capturer->captureInteractiveImage(), {.realTime = std::chrono::seconds(20)});
    }
    EXPECT_EQ(result.image.size(), QSize(780, 110));
    EXPECT_TRUE(leftovers().isEmpty());

    VisionOCRService ocr(
        std::make_shared<VisionOCRRequestPerformer>(),
        {.observability = [] { return std::shared_ptr<vorela::AppObservability>(); }, .recordResourceSample = {}});
    const auto text = fdn::testing::runTask(
        ocr.recognizeText(result.image, QUuid::createUuid(), QStringLiteral("shortcut")),
        {.realTime = std::chrono::seconds(20)});
    EXPECT_EQ(text, knownText);
    ASSERT_FALSE(ocr.lastRecognizedLines().empty());
    EXPECT_EQ(ocr.lastRecognizedLines().front().words.size(), 5u);
}

TEST_F(CaptureDesktopTest, EscapeCancels)
{
    auto capturer = makeCapturer();
    OverlayDriver driver(QStringLiteral("xdotool key Escape"));
    try {
        fdn::testing::runTask(capturer->captureInteractiveImage(), {.realTime = std::chrono::seconds(20)});
        ADD_FAILURE() << "no error";
    } catch (const ScreenshotCaptureError& error) {
        EXPECT_EQ(error.errorCase(), Case::userCancelled);
    }
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(CaptureDesktopTest, ATheToolThatOutlivesItsTimeIsKilledAndItsFileRemoved)
{
    auto capturer = makeCapturer(std::chrono::milliseconds(1500));
    try {
        fdn::testing::runTask(capturer->captureInteractiveImage(), {.realTime = std::chrono::seconds(20)});
        ADD_FAILURE() << "no error";
    } catch (const ScreenshotCaptureError& error) {
        EXPECT_EQ(error, ScreenshotCaptureError::captureFailed(-1));
    }
    EXPECT_TRUE(leftovers().isEmpty());
    // Its grabs went with it: the pointer is ours again.
    EXPECT_EQ(std::system("xdotool mousemove 10 10 && xdotool getmouselocation | grep -q 'x:10 y:10'"), 0);
}
