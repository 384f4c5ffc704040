#include "Composition/screenshot_registrations.h"

#include "Composition/read_aloud_registrations.h"

#include "Banners/banner_service.h"
#include "ReadAloud/pasteboard_service.h"
#include "Telemetry/Service/observability.h"

#include "LoggingSupport/logging_bootstrap.h"

#include "Foundation/user_defaults_key.h"

namespace vorela::screenshot {

std::shared_ptr<ScreenshotServiceProtocol> makeScreenshotService(fdn::ServiceContainer& container)
{
    const std::shared_ptr<Platform::Clipboard::Clipboard> clipboard = container.resolve(screenshotClipboardKey);
    auto pasteboard = std::make_shared<readaloud::SystemPasteboardService>(
        clipboard, fdn::Logger(LoggingSupport::LogLabel::qualified(QStringLiteral("PasteboardService"))));
    ScreenshotServiceEnvironment environment;
    environment.defaults = container.resolve(fdn::standardDefaultsKey).get();
    environment.observability = [&container] { return container.resolve(appObservabilityKey); };
    environment.registeredMenuDismisser = [&container] { return container.resolve(menuBarMenuDismisserKey); };
    const std::shared_ptr<readaloud::LatencyTracker> latency = container.resolve(readaloud::readAloudLatencyTrackerKey);
    environment.latencyTracker = &latency->core();
    const std::shared_ptr<ScreenshotCaptureCoordinator> coordinator = container.resolve(
        screenshotCaptureCoordinatorKey);
    // The capturer is made with the service, which keeps the tracker and the count it uses.
    CapturerFactory capturers = [coordinator, latency, clipboard](ScreenshotCaptureMethod method) {
        return makeCapturer(method, *coordinator, clipboard);
    };
    return std::make_shared<ScreenshotService>(std::move(capturers), std::move(pasteboard), nullptr,
                                               std::move(environment));
}

std::shared_ptr<ScreenshotDisclaimerCoordinator> makeScreenshotDisclaimerCoordinator(fdn::ServiceContainer& container)
{
    ScreenshotDisclaimerCoordinator::HotKeyRead read =
        [reader = container.resolve(symbolicHotKeyReaderKey)]() -> QCoro::Task<std::optional<SymbolicHotKey>> {
        auto hotKey = co_await reader->readHotKey(SymbolicHotKeyReader::areaScreenshotToClipboard);
        co_return hotKey;
    };
    return std::make_shared<ScreenshotDisclaimerCoordinator>(container.resolve(bannerServiceKey), std::move(read),
                                                             desktopKeyboardSettingsOpener());
}

std::shared_ptr<ScreenshotPermitting> makeScreenshotPermission(fdn::ServiceContainer& container)
{
    return std::make_shared<DefaultScreenshotPermission>(container.resolve(symbolicHotKeyReaderKey));
}

std::shared_ptr<VisionOCRService> makeOCRService(fdn::ServiceContainer& container)
{
    VisionOCRServiceEnvironment environment;
    environment.observability = [&container] { return container.resolve(appObservabilityKey); };
    auto performer = std::make_shared<VisionOCRRequestPerformer>(Platform::TextRecognition::RecognitionLimits{},
                                                                 EngineIdleRelease{nullptr, ocrEngineIdleRelease});
    return std::make_shared<VisionOCRService>(std::move(performer), std::move(environment));
}

} // namespace vorela::screenshot
