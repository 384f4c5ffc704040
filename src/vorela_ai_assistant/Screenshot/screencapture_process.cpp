#include "Screenshot/screencapture_process.h"

#include "LoggingSupport/logging_bootstrap.h"
#include "Platform/ScreenCapture/screen_capture.h"

#include "Foundation/oneshot.h"
#include "Foundation/process.h"
#include "Foundation/timing.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QFile>
#include <QUuid>

#include <fcntl.h>
#include <utility>
#include <unistd.h>

namespace vorela::screenshot {

namespace {

using Case = ScreenshotCaptureError::Case;

QCoro::Task<int> runToolProcess(QString program, QStringList arguments, std::chrono::milliseconds timeout)
{
    fdn::ProcessRequest request;
    request.program = std::move(program);
    request.arguments = std::move(arguments);
    request.timeout = timeout;
    fdn::ProcessResult result;
    bool timedOut = false;
    try {
        result = co_await fdn::runProcess(std::move(request));
    } catch (const fdn::ProcessError& error) {
        if (error.kind() != fdn::ProcessError::Kind::timedOut)
            throw;
        timedOut = true;
    }
    if (timedOut || result.crashed)
        throw ScreenshotCaptureError::captureFailed(-1);
    co_return result.exitCode;
}

// The tool as a child of ours, waiting on its standard input for the word that shows it.
class ChildCaptureTool final : public PreparedCaptureTool
{
public:
    ChildCaptureTool(const QString& program, const QStringList& arguments)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(program, arguments);
    }
    ~ChildCaptureTool() override
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        // Its input's end has it leave unseen; a tool that does not is killed.
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(200)) {
            m_process.kill();
            m_process.waitForFinished(1000);
        }
    }

    bool started() { return m_process.waitForStarted(5000); }

    QCoro::Task<int> show(std::chrono::milliseconds timeout) override
    {
        // Not QCoro's wait for the end with a time-out: when the end and the time-out come in one
        // turn of this thread's loop, its queued call runs after the time-out freed the wait, the
        // tool still held. The end resolves what the handler holds by value.
        fdn::OneShot<bool> ended;
        const QMetaObject::Connection heard = QObject::connect(&m_process, &QProcess::finished, &m_process,
                                                               [ended] { ended.resolve(true); });
        const bool running = m_process.state() != QProcess::NotRunning;
        m_process.write("show\n");
        bool finished = false;
        if (running) {
            auto end = [ended](std::stop_token stop) -> QCoro::Task<bool> {
                const std::optional<bool> at = co_await ended.wait(std::move(stop));
                co_return at.value_or(false);
            };
            try {
                QCoro::Task<bool> waited = fdn::withTimeout(timeout, std::move(end));
                finished = co_await waited;
            } catch (const fdn::TimeoutError&) {
            }
        }
        QObject::disconnect(heard);
        if (!finished) {
            m_process.kill();
            m_process.waitForFinished(1000);
            throw ScreenshotCaptureError::captureFailed(-1);
        }
        if (m_process.exitStatus() == QProcess::CrashExit)
            throw ScreenshotCaptureError::captureFailed(-1);
        co_return m_process.exitCode();
    }

private:
    QProcess m_process;
};

void removeQuietly(const QString& path)
{
    if (!path.isEmpty())
        QFile::remove(path);
}

ScreenshotCaptureResult readCapture(const QString& path, bool& ok)
{
    QFile file(path);
    ScreenshotCaptureResult result;
    ok = false;
    if (!file.open(QIODevice::ReadOnly))
        return result;
    result.image = QImage::fromData(file.readAll());
    ok = !result.image.isNull();
    return result;
}

} // namespace

CaptureToolRunner defaultCaptureToolRunner()
{
    return &runToolProcess;
}

CaptureToolPreparer defaultCaptureToolPreparer()
{
    return [](QString program, QStringList arguments) -> std::unique_ptr<PreparedCaptureTool> {
        auto tool = std::make_unique<ChildCaptureTool>(program, arguments);
        if (!tool->started())
            return nullptr;
        return tool;
    };
}

QString createCaptureFile(const QString& directory)
{
    const QString path = QDir(directory).filePath(QStringLiteral("ocr-capture-")
                                                  + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()
                                                  + QStringLiteral(".png"));
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return {};
    ::close(fd);
    return path;
}

ScreencaptureProcess::ScreencaptureProcess(ScreencaptureProcessEnvironment environment)
    : m_logger(LoggingSupport::LogLabel::qualified(QStringLiteral("ScreencaptureProcess")))
    , m_executable(environment.executable.isEmpty() ? QCoreApplication::applicationFilePath() : environment.executable)
    , m_environment(std::move(environment))
{
    if (!m_environment.isScreenCapturePermitted)
        m_environment.isScreenCapturePermitted = &Platform::ScreenCapture::isScreenCapturePermitted;
    if (!m_environment.runTool)
        m_environment.runTool = defaultCaptureToolRunner();
    if (!m_environment.prepareTool)
        m_environment.prepareTool = defaultCaptureToolPreparer();
    if (!m_environment.mayPrepare)
        m_environment.mayPrepare = &Platform::ScreenCapture::screensFreezeUnseen;
    if (m_environment.temporaryDirectory.isEmpty())
        m_environment.temporaryDirectory = QDir::tempPath();
}

void ScreencaptureProcess::prepare()
{
    dropPrepared();
    if (!m_environment.mayPrepare() || !m_environment.isScreenCapturePermitted())
        return;
    const QString path = createCaptureFile(m_environment.temporaryDirectory);
    if (path.isEmpty())
        return;
    QStringList arguments = m_environment.toolArguments;
    arguments << path << QString::fromLatin1(Platform::ScreenCapture::capturePreparedArgument);
    std::shared_ptr<PreparedCaptureTool> tool = m_environment.prepareTool(m_executable, arguments);
    if (!tool) {
        removeQuietly(path);
        return;
    }
    m_prepared = Prepared{path, std::move(tool)};
}

void ScreencaptureProcess::dropPrepared()
{
    if (!m_prepared)
        return;
    Prepared prepared = std::move(*m_prepared);
    m_prepared.reset();
    prepared.tool.reset();
    removeQuietly(prepared.path);
}

QCoro::Task<ScreenshotCaptureResult> ScreencaptureProcess::captureInteractiveImage()
{
    std::optional<Prepared> prepared = std::exchange(m_prepared, std::nullopt);
    if (!m_environment.isScreenCapturePermitted()) {
        m_logger.error("Screen recording permission not granted.");
        if (prepared) {
            prepared->tool.reset();
            removeQuietly(prepared->path);
        }
        throw ScreenshotCaptureError(Case::screenRecordingDenied);
    }
    // Made before the tool learns its name, so nobody else can put a file or a link there.
    const QString path = prepared ? prepared->path : createCaptureFile(m_environment.temporaryDirectory);
    if (path.isEmpty()) {
        m_logger.error("Failed to create the temporary capture file.");
        throw ScreenshotCaptureError::captureFailed(-1);
    }
    m_logger.debug(QString::fromLatin1(prepared ? "Showing the prepared capture. Temp path: "
                                                : "Starting interactive capture. Temp path: ")
                   + path);

    // Only the log lines need us; the outcome reaches the caller whether or not we still exist.
    std::weak_ptr<ScreencaptureProcess> weakSelf = weak_from_this();
    auto log = [weakSelf](fdn::LogLevel level, const QString& message) {
        if (auto self = weakSelf.lock())
            self->m_logger.log(level, message);
    };
    QStringList arguments = m_environment.toolArguments;
    arguments.append(path);
    auto runTool = m_environment.runTool;
    const std::chrono::milliseconds timeout = m_environment.toolTimeout;
    std::shared_ptr<PreparedCaptureTool> tool = prepared ? prepared->tool : nullptr;
    int status = 0;
    std::exception_ptr launchFailure;
    try {
        if (tool)
            status = co_await tool->show(timeout);
        else
            status = co_await runTool(m_executable, arguments, timeout);
    } catch (const ScreenshotCaptureError&) {
        launchFailure = std::current_exception();
    } catch (const std::exception& error) {
        log(fdn::LogLevel::error,
            QStringLiteral("Failed to run screencapture process: ") + QString::fromUtf8(error.what()));
        launchFailure = std::current_exception();
    }
    if (launchFailure) {
        removeQuietly(path);
        std::rethrow_exception(launchFailure);
    }
    if (status != 0) {
        log(fdn::LogLevel::debug,
            QStringLiteral("Capture process failed or cancelled. Status: ") + QString::number(status));
        removeQuietly(path);
        if (status == 1)
            throw ScreenshotCaptureError(Case::userCancelled);
        throw ScreenshotCaptureError::captureFailed(status);
    }
    bool ok = false;
    ScreenshotCaptureResult result = readCapture(path, ok);
    removeQuietly(path);
    if (!ok) {
        log(fdn::LogLevel::error, QStringLiteral("Failed to read image data from temp file."));
        throw ScreenshotCaptureError(Case::invalidImageData);
    }
    log(fdn::LogLevel::debug, QStringLiteral("Capture successful. Cleaning up temp file."));
    co_return result;
}

} // namespace vorela::screenshot
