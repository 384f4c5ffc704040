// Capture through our own capture tool: this executable started again as
// `vorela --capture-region <png>`, which freezes the screens, lets the user drag a region and
// writes it into a temporary PNG that we made for it.
#pragma once

#include "Screenshot/screenshot_capture.h"

#include "Foundation/log.h"

#include <QCoro/QCoroTask>

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace vorela::screenshot {

// Runs the tool and answers its exit status. Throws the launch error when it cannot start, and
// ScreenshotCaptureError::captureFailed(-1) when it had to be killed for outliving `timeout`
// or died of a signal.
using CaptureToolRunner =
    std::function<QCoro::Task<int>(QString program, QStringList arguments, std::chrono::milliseconds timeout)>;

CaptureToolRunner defaultCaptureToolRunner();

// The tool started ahead of its capture: the screens frozen and its overlay drawn, unseen until
// shown. Ended unseen when destroyed before.
class PreparedCaptureTool
{
public:
    virtual ~PreparedCaptureTool() = default;
    // Shows the overlay and answers the tool's exit status, with the runner's errors.
    virtual QCoro::Task<int> show(std::chrono::milliseconds timeout) = 0;
};

// Starts the tool with `arguments`, the prepared argument among them; null when it cannot start.
using CaptureToolPreparer = std::function<std::unique_ptr<PreparedCaptureTool>(QString program, QStringList arguments)>;

CaptureToolPreparer defaultCaptureToolPreparer();

struct ScreencaptureProcessEnvironment
{
    std::function<bool()> isScreenCapturePermitted;
    // Empty: this application's own executable.
    QString executable;
    QStringList toolArguments = {QStringLiteral("--capture-region")};
    // Empty: the user's temporary folder.
    QString temporaryDirectory;
    // The tool gives up by itself after 30 s without a selection; it is killed 5 s after that.
    std::chrono::milliseconds toolTimeout{35000};
    CaptureToolRunner runTool;
    CaptureToolPreparer prepareTool;
    // Whether the tool may start ahead, unseen; empty: where the screens freeze unseen.
    std::function<bool()> mayPrepare;
};

class ScreencaptureProcess final : public ScreenshotCapturing, public std::enable_shared_from_this<ScreencaptureProcess>
{
public:
    explicit ScreencaptureProcess(ScreencaptureProcessEnvironment environment = {});

    // Takes the prepared tool when there is one, else starts one.
    QCoro::Task<ScreenshotCaptureResult> captureInteractiveImage() override;
    // The tool started now for the next capture, its file made; any earlier one ends.
    void prepare() override;
    void dropPrepared() override;

    const QString& executable() const { return m_executable; }
    bool hasPrepared() const { return m_prepared.has_value(); }

private:
    struct Prepared
    {
        QString path;
        std::shared_ptr<PreparedCaptureTool> tool;
    };

    fdn::Logger m_logger;
    QString m_executable;
    ScreencaptureProcessEnvironment m_environment;
    std::optional<Prepared> m_prepared;
};

// "ocr-capture-<UUID>.png" in `directory`, made exclusively with mode 0600 and never through a
// symbolic link. The path, or empty when it could not be made.
QString createCaptureFile(const QString& directory);

} // namespace vorela::screenshot
