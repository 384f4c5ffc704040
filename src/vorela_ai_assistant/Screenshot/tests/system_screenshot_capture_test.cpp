#include "Screenshot/system_screenshot_capture.h"

#include "Foundation/testing/run.h"

#include <QBuffer>

#include <gtest/gtest.h>

using namespace vorela::screenshot;
using namespace std::chrono_literals;
using Platform::ScreenshotShortcut::BindingReading;
using Status = BindingReading::Status;
using Case = ScreenshotCaptureError::Case;
namespace Mask = Platform::ScreenshotShortcut::ModifierMask;

namespace {

class FakeReading final : public PasteboardReading
{
public:
    qint64 changeCount() const override { return count; }
    QCoro::Task<std::optional<QByteArray>> data(QByteArray type) override
    {
        std::optional<QByteArray> found;
        if (type == "image/png" && !png.isEmpty())
            found = png;
        co_return found;
    }
    qint64 count = 1;
    QByteArray png;
};

QByteArray pngBytes()
{
    QImage image(30, 10, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// How the stand-in desktop answers the key press.
enum class Tool { neverShowsUp, putsAPicture, cancels };

class SystemScreenshotCaptureTest : public fdn::testing::FakeClockTest
{
protected:
    std::shared_ptr<SystemScreenshotCapture> makeCapturer(BindingReading binding, Tool tool, bool postSucceeds = true)
    {
        SystemScreenshotCaptureEnvironment environment;
        environment.readBinding = [binding] { return binding; };
        environment.defaultKeys = [] { return ShortcutKeys{0xff61, Mask::control | Mask::shift}; };
        environment.coordinator = &coordinator;
        environment.postKeystroke = [this, postSucceeds, tool](ShortcutKeys keys) -> QCoro::Task<bool> {
            pressed.push_back(keys);
            if (postSucceeds && tool != Tool::neverShowsUp)
                toolRunning = true;
            co_return postSucceeds;
        };
        environment.makeMonitor = [this, tool] {
            return std::make_shared<PasteboardImageMonitor>(
                reading,
                [this, tool] {
                // The tool runs for half a second, then leaves a picture or nothing.
                if (toolRunning && ++toolTicks > 2) {
                    toolRunning = false;
                    if (tool == Tool::putsAPicture) {
                        reading->png = pngBytes();
                        ++reading->count;
                    }
                }
                return toolRunning;
                },
                [] { return false; }, &clock);
        };
        return std::make_shared<SystemScreenshotCapture>(environment);
    }

    static BindingReading found(bool enabled, ShortcutKeys keys = {})
    {
        return {Status::found, enabled, keys, QStringLiteral("entry")};
    }

    ScreenshotCaptureCoordinator coordinator;
    std::shared_ptr<FakeReading> reading = std::make_shared<FakeReading>();
    std::vector<ShortcutKeys> pressed;
    bool toolRunning = false;
    int toolTicks = 0;
};

} // namespace

TEST_F(SystemScreenshotCaptureTest, ASwitchedOffShortcutFailsAtOnceWithoutAPressOrACount)
{
    auto capturer = makeCapturer(found(false), Tool::putsAPicture);
    try {
        fdn::testing::runTask(capturer->captureInteractiveImage(), clock);
        ADD_FAILURE() << "no error";
    } catch (const ScreenshotCaptureError& error) {
        EXPECT_EQ(error.errorCase(), Case::shortcutDisabled);
    }
    EXPECT_TRUE(pressed.empty());
    EXPECT_FALSE(coordinator.isCaptureInProgress());
}

TEST_F(SystemScreenshotCaptureTest, TheBoundKeysArePressedAndThePictureComesBackWithDiagnostics)
{
    const ShortcutKeys bound{0x73, Mask::super | Mask::shift};
    auto capturer = makeCapturer(found(true, bound), Tool::putsAPicture);
    auto task = capturer->captureInteractiveImage();
    const auto result = fdn::testing::runTask(std::move(task), clock);
    EXPECT_EQ(pressed, std::vector<ShortcutKeys>{bound});
    EXPECT_EQ(result.image.size(), QSize(30, 10));
    ASSERT_TRUE(result.diagnostics.has_value());
    EXPECT_EQ(*result.diagnostics, (ScreenshotCaptureDiagnostics{0, false}));
    EXPECT_FALSE(capturer->isCapturing());
    EXPECT_FALSE(coordinator.isCaptureInProgress());
}

TEST_F(SystemScreenshotCaptureTest, WithoutAUsableEntryTheDefaultKeysArePressed)
{
    for (auto status : {Status::unreadable, Status::noEntry, Status::invalidEntry}) {
        pressed.clear();
        toolRunning = false;
        toolTicks = 0;
        auto capturer = makeCapturer({status, false, {}, {}}, Tool::putsAPicture);
        fdn::testing::runTask(capturer->captureInteractiveImage(), clock);
        EXPECT_EQ(pressed, (std::vector<ShortcutKeys>{{0xff61, Mask::control | Mask::shift}})) << int(status);
    }
}

TEST_F(SystemScreenshotCaptureTest, EachOtherEndingIsItsErrorAndEndsTheCount)
{
    struct Row
    {
        const char* name;
        Tool tool;
        bool postSucceeds;
        Case expected;
    };
    const Row rows[] = {
        {"never shows up", Tool::neverShowsUp, true, Case::shortcutLikelyBlocked},
        {"cancelled", Tool::cancels, true, Case::userCancelled},
        {"press not posted", Tool::putsAPicture, false, Case::captureFailed},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        toolRunning = false;
        toolTicks = 0;
        auto capturer = makeCapturer(found(true, {0xff61, 0}), row.tool, row.postSucceeds);
        try {
            fdn::testing::runTask(capturer->captureInteractiveImage(), clock);
            ADD_FAILURE() << "no error";
        } catch (const ScreenshotCaptureError& error) {
            EXPECT_EQ(error.errorCase(), row.expected);
        }
        EXPECT_FALSE(coordinator.isCaptureInProgress());
        EXPECT_FALSE(capturer->isCapturing());
    }
}

TEST_F(SystemScreenshotCaptureTest, ACapturerReleasedBeforeItsWorkRunsFailsAndEndsTheCount)
{
    auto capturer = makeCapturer(found(true, {0xff61, 0}), Tool::putsAPicture);
    auto task = capturer->captureInteractiveImage();
    capturer.reset();
    try {
        fdn::testing::runTask(std::move(task), clock);
        ADD_FAILURE() << "no error";
    } catch (const ScreenshotCaptureError& error) {
        EXPECT_EQ(error, ScreenshotCaptureError::captureFailed(-1));
    }
    EXPECT_TRUE(pressed.empty());
    EXPECT_FALSE(coordinator.isCaptureInProgress());
}

TEST_F(SystemScreenshotCaptureTest, ACapturerReleasedWhileTheToolRunsStillGivesTheCallerItsPicture)
{
    auto capturer = makeCapturer(found(true, {0xff61, 0}), Tool::putsAPicture);
    auto task = capturer->captureInteractiveImage();
    // Let it press the keys and start watching, then drop it.
    fdn::testing::runUntilIdle(clock);
    ASSERT_EQ(pressed.size(), 1u);
    capturer.reset();
    const auto result = fdn::testing::runTask(std::move(task), clock);
    EXPECT_EQ(result.image.size(), QSize(30, 10));
    EXPECT_FALSE(coordinator.isCaptureInProgress());
}
