#include "Screenshot/screencapture_process.h"

#include "Foundation/process.h"
#include "Foundation/testing/run.h"
#include "Foundation/testing/wait_until.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace vorela::screenshot;
using Case = ScreenshotCaptureError::Case;

namespace {

QByteArray pngBytes(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// What the stand-in tool does with the file it is given, and how it ends.
struct ToolScript
{
    std::optional<QByteArray> writes;
    int status = 0;
    std::exception_ptr throws;
};

class ScreencaptureProcessTest : public ::testing::Test
{
protected:
    std::shared_ptr<ScreencaptureProcess> makeCapturer(ToolScript script, bool permitted = true)
    {
        ScreencaptureProcessEnvironment environment;
        environment.isScreenCapturePermitted = [permitted] { return permitted; };
        environment.executable = QStringLiteral("/opt/vorela/bin/vorela");
        environment.temporaryDirectory = directory.path();
        environment.toolTimeout = std::chrono::milliseconds(1234);
        environment.runTool = [this, script](QString program, QStringList arguments,
                                             std::chrono::milliseconds timeout) -> QCoro::Task<int> {
            calls.push_back({program, arguments, timeout});
            const QString path = arguments.last();
            struct stat info
            {
            };
            fileModeAtLaunch = ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode) : -1;
            if (script.writes) {
                QFile file(path);
                file.open(QIODevice::WriteOnly | QIODevice::Truncate);
                file.write(*script.writes);
            }
            if (script.throws)
                std::rethrow_exception(script.throws);
            co_return script.status;
        };
        return std::make_shared<ScreencaptureProcess>(environment);
    }

    QStringList leftovers() const { return QDir(directory.path()).entryList(QDir::Files | QDir::System); }

    struct Call
    {
        QString program;
        QStringList arguments;
        std::chrono::milliseconds timeout;
    };

    QTemporaryDir directory;
    std::vector<Call> calls;
    int fileModeAtLaunch = -1;
};

} // namespace

TEST_F(ScreencaptureProcessTest, ASelectedRegionComesBackAsItsPictureAndTheFileIsGone)
{
    auto capturer = makeCapturer({pngBytes({64, 32}), 0, nullptr});
    const auto result = fdn::testing::runTask(capturer->captureInteractiveImage());

    EXPECT_EQ(result.image.size(), QSize(64, 32));
    EXPECT_FALSE(result.diagnostics.has_value());
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].program, QStringLiteral("/opt/vorela/bin/vorela"));
    ASSERT_EQ(calls[0].arguments.size(), 2);
    EXPECT_EQ(calls[0].arguments[0], QStringLiteral("--capture-region"));
    EXPECT_TRUE(QFileInfo(calls[0].arguments[1]).fileName().startsWith(QStringLiteral("ocr-capture-")));
    EXPECT_EQ(calls[0].timeout, std::chrono::milliseconds(1234));
    // The file existed, private and regular, before the tool was told its name.
    EXPECT_TRUE(S_ISREG(fileModeAtLaunch));
    EXPECT_EQ(fileModeAtLaunch & 0777, 0600);
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(ScreencaptureProcessTest, EveryOtherEndingIsItsErrorAndLeavesNoFile)
{
    struct Row
    {
        const char* name;
        ToolScript script;
        ScreenshotCaptureError expected;
    };
    const Row rows[] = {
        {"cancelled", {std::nullopt, 1, nullptr}, ScreenshotCaptureError(Case::userCancelled)},
        {"status 2", {std::nullopt, 2, nullptr}, ScreenshotCaptureError::captureFailed(2)},
        {"success without a picture", {std::nullopt, 0, nullptr}, ScreenshotCaptureError(Case::invalidImageData)},
        {"bytes that are no picture",
         {QByteArray("not a png at all"), 0, nullptr},
         ScreenshotCaptureError(Case::invalidImageData)},
        {"killed after outliving its time",
         {std::nullopt, 0, std::make_exception_ptr(ScreenshotCaptureError::captureFailed(-1))},
         ScreenshotCaptureError::captureFailed(-1)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto capturer = makeCapturer(row.script);
        try {
            fdn::testing::runTask(capturer->captureInteractiveImage());
            ADD_FAILURE() << "no error";
        } catch (const ScreenshotCaptureError& error) {
            EXPECT_EQ(error, row.expected) << error.what();
        }
        EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(QLatin1Char(' ')).toStdString();
    }
}

TEST_F(ScreencaptureProcessTest, ALaunchErrorIsPassedThroughUnchanged)
{
    auto capturer = makeCapturer(
        {std::nullopt, 0, std::make_exception_ptr(fdn::ProcessError(fdn::ProcessError::Kind::failedToStart, "gone"))});
    EXPECT_THROW(fdn::testing::runTask(capturer->captureInteractiveImage()), fdn::ProcessError);
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(ScreencaptureProcessTest, WithoutScreenCaptureNeitherAFileNorTheToolIsMade)
{
    auto capturer = makeCapturer({pngBytes({8, 8}), 0, nullptr}, false);
    try {
        fdn::testing::runTask(capturer->captureInteractiveImage());
        ADD_FAILURE() << "no error";
    } catch (const ScreenshotCaptureError& error) {
        EXPECT_EQ(error.errorCase(), Case::screenRecordingDenied);
    }
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(ScreencaptureProcessTest, TheCallerGetsItsOutcomeWhenTheCapturerIsReleasedMeanwhile)
{
    auto capturer = makeCapturer({pngBytes({8, 8}), 0, nullptr});
    auto task = capturer->captureInteractiveImage();
    capturer.reset();
    EXPECT_EQ(fdn::testing::runTask(std::move(task)).image.size(), QSize(8, 8));
}

TEST(CaptureFileTest, EachCallMakesANewPrivateFile)
{
    QTemporaryDir directory;
    const QString first = createCaptureFile(directory.path());
    const QString second = createCaptureFile(directory.path());
    ASSERT_FALSE(first.isEmpty());
    EXPECT_NE(first, second);
    EXPECT_TRUE(QFileInfo(first).fileName().contains(QRegularExpression(
        QStringLiteral("^ocr-capture-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.png$"))));
    EXPECT_EQ(QFile::permissions(first) & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther), 0);
    EXPECT_TRUE(createCaptureFile(directory.filePath(QStringLiteral("missing/folder"))).isEmpty());
}

namespace {

// The tool started ahead: records how it was started, shown and ended.
struct PreparedLog
{
    std::vector<QStringList> started;
    int shown = 0;
    int ended = 0;
};

class ScriptedPreparedTool final : public PreparedCaptureTool
{
public:
    ScriptedPreparedTool(std::shared_ptr<PreparedLog> log, QString path)
        : m_log(std::move(log))
        , m_path(std::move(path))
    {
    }
    ~ScriptedPreparedTool() override { ++m_log->ended; }
    QCoro::Task<int> show(std::chrono::milliseconds) override
    {
        ++m_log->shown;
        QFile file(m_path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(pngBytes({40, 20}));
        co_return 0;
    }

private:
    std::shared_ptr<PreparedLog> m_log;
    QString m_path;
};

} // namespace

// The tool started at the shortcut's press is the one the capture shows; one never shown ends
// with its file, and a capture without one starts the tool as ever.
TEST_F(ScreencaptureProcessTest, APreparedToolIsShownByTheCaptureOrEndsUnseenWithItsFile)
{
    auto log = std::make_shared<PreparedLog>();
    ScreencaptureProcessEnvironment environment;
    environment.isScreenCapturePermitted = [] { return true; };
    environment.executable = QStringLiteral("/opt/vorela/bin/vorela");
    environment.temporaryDirectory = directory.path();
    environment.runTool = [this](QString program, QStringList arguments,
                                 std::chrono::milliseconds timeout) -> QCoro::Task<int> {
        calls.push_back({program, arguments, timeout});
        co_return 1;
    };
    bool unseen = true;
    environment.mayPrepare = [&unseen] { return unseen; };
    environment.prepareTool = [log](QString, QStringList arguments) -> std::unique_ptr<PreparedCaptureTool> {
        log->started.push_back(arguments);
        return std::make_unique<ScriptedPreparedTool>(log, arguments.at(1));
    };
    auto capturer = std::make_shared<ScreencaptureProcess>(environment);

    capturer->prepare();
    ASSERT_EQ(log->started.size(), 1u);
    EXPECT_EQ(log->started[0].size(), 3);
    EXPECT_EQ(log->started[0].last(), QStringLiteral("--prepared"));
    EXPECT_EQ(leftovers().size(), 1) << "its file made before it starts";
    EXPECT_EQ(log->shown, 0);
    const auto result = fdn::testing::runTask(capturer->captureInteractiveImage());
    EXPECT_EQ(result.image.size(), QSize(40, 20));
    EXPECT_EQ(log->shown, 1);
    EXPECT_TRUE(calls.empty());
    EXPECT_FALSE(capturer->hasPrepared());
    EXPECT_TRUE(leftovers().isEmpty());

    capturer->prepare();
    capturer->dropPrepared();
    EXPECT_EQ(log->shown, 1);
    EXPECT_EQ(log->ended, 2);
    EXPECT_TRUE(leftovers().isEmpty());

    // Where the screens cannot be frozen unseen (the portal may ask), nothing starts ahead.
    unseen = false;
    capturer->prepare();
    EXPECT_FALSE(capturer->hasPrepared());
    EXPECT_THROW(fdn::testing::runTask(capturer->captureInteractiveImage()), ScreenshotCaptureError);
    EXPECT_EQ(calls.size(), 1u) << "no prepared tool: started as ever";
    EXPECT_EQ(log->started.size(), 2u);
}

namespace {

struct ShowEnd
{
    int ends = 0;
    std::optional<int> status;
    bool failed = false;
};

QCoro::Task<void> showOnce(PreparedCaptureTool& tool, std::chrono::milliseconds timeout, ShowEnd& end)
{
    try {
        const int status = co_await tool.show(timeout);
        end.status = status;
    } catch (const ScreenshotCaptureError& error) {
        end.failed = error == ScreenshotCaptureError::captureFailed(-1);
    }
    ++end.ends;
}

} // namespace

// Our tool, shown, ends at once while this thread is busy past the show's time-out: its end and
// the time-out come in one turn of the loop. The show ends once, ended or timed out, and the tool,
// still held, leaves nothing that reaches back into the wait that is over.
TEST(ChildCaptureToolTest, AToolThatEndsAsTheShowsTimeRunsOutEndsTheShowOnce)
{
    using namespace std::chrono_literals;
    std::unique_ptr<PreparedCaptureTool> tool = defaultCaptureToolPreparer()(
        QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("sleep 0.2")});
    ASSERT_TRUE(tool);
    ShowEnd end;
    QCoro::Task<void> shown = showOnce(*tool, 200ms, end);
    QThread::msleep(700);
    ASSERT_TRUE(fdn::testing::waitUntil([&] { return end.ends > 0; }, 5s)) << "the show never ended";
    // Whatever the loop still holds of the ended show is run, the tool still there.
    fdn::testing::runUntilIdle();
    QThread::msleep(50);
    fdn::testing::runUntilIdle();
    EXPECT_EQ(end.ends, 1);
    EXPECT_TRUE(end.status == 0 || end.failed) << "status " << end.status.value_or(-99);
}
