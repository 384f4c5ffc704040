#include "OverlayHighlightKit/ax_bridge.h"

#include "Platform/ScreenCapture/screen_capture.h"
#include "Platform/Workspace/running_applications.h"
#include "Platform/Workspace/window_reveal.h"
#include "Platform/Workspace/window_stacking.h"

#include <QFile>
#include <QStandardPaths>
#include <QUuid>

namespace OverlayHighlightKit {

using namespace AccessibilityKit;

AXBridgeEnvironment AXBridgeEnvironment::system(AXProcessAccess& access, std::function<bool()> isTrusted)
{
    AXBridgeEnvironment environment;
    environment.reader = makeLaneElementReader(access, AXBridge::messagingTimeout);
    environment.isTrusted = std::move(isTrusted);
    environment.runningProcesses = [](const QString& applicationId) {
        std::vector<qint32> pids;
        for (const Platform::RunningApplicationEntry& entry :
             Platform::systemRunningApplicationsReader()->runningApplications(applicationId))
            pids.push_back(entry.processIdentifier);
        return pids;
    };
    environment.activeProcess = []() -> std::optional<qint32> {
        const auto pid = Platform::activeWindowProcess();
        return pid ? std::optional<qint32>(qint32(*pid)) : std::nullopt;
    };
    environment.activate = [](qint32 pid) {
        const auto windows = Platform::clientWindowsFrontToBack();
        if (!windows)
            return false;
        for (const Platform::StackedWindow& window : *windows) {
            if (window.processId == pid)
                return Platform::activateOtherWindow(window.windowId);
        }
        return false;
    };
    environment.captureFolder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    environment.captureScreens = [](const QString& path) -> int {
        using namespace Platform::ScreenCapture;
        const auto picture = isScreenCapturePermitted() ? grabVirtualDesktop() : std::nullopt;
        if (!picture)
            return grabFailed;
        return writePrivatePng(path, *picture) ? captured : writeFailed;
    };
    return environment;
}

std::unique_ptr<AXBridge> AXBridge::make(std::shared_ptr<const AppTarget> target, AXBridgeEnvironment environment)
{
    if (!target || !environment.reader || !environment.isTrusted || !environment.isTrusted())
        return nullptr;
    if (!environment.runningProcesses)
        return nullptr;
    const std::vector<qint32> pids = environment.runningProcesses(target->bundleIdentifier());
    if (pids.empty())
        return nullptr;
    const qint32 pid = pids.front();
    const auto application = environment.reader->applicationElement(pid);
    if (!application)
        return nullptr;
    return std::unique_ptr<AXBridge>(new AXBridge(std::move(target), std::move(environment), pid, *application));
}

AXBridge::AXBridge(std::shared_ptr<const AppTarget> target, AXBridgeEnvironment environment, qint32 pid,
                   AXElementRef appElement)
    : m_environment(std::move(environment))
    , m_pid(pid)
    , m_selection(m_environment.reader, std::move(target), std::move(appElement), *this)
    , m_native(m_selection, *this)
    , m_recognition(m_selection, m_environment, m_pid, *this)
{
    const QString folder = m_environment.captureFolder.isEmpty() ? QStringLiteral("/nonexistent")
                                                                 : m_environment.captureFolder;
    screenshotCapturePath = folder + QStringLiteral("/axtree_ocr_") + QUuid::createUuid().toString(QUuid::WithoutBraces)
        + QStringLiteral(".png");
}

AXBridge::~AXBridge()
{
    // Only the file this bridge named: a caller's own path is theirs to keep.
    if (screenshotCapturePath.contains(QStringLiteral("/axtree_ocr_")))
        QFile::remove(screenshotCapturePath);
}

bool AXBridge::isAppActive() const
{
    if (!m_environment.activeProcess)
        return false;
    return m_environment.activeProcess() == m_pid;
}

std::optional<QString> AXBridge::readSelectedText()
{
    if (const auto override = trimmedSelectedTextOverride())
        return override;
    const auto fromTree = [this]() -> std::optional<QString> {
        if (const auto focused = m_selection.focusedElementSelection())
            return focused->text;
        if (const auto window = m_selection.focusedWindowElement())
            return m_selection.findSelectedText(*window, 25);
        return std::nullopt;
    };
    if (auto text = fromTree())
        return text;
    if (target().prefersTextRecognition()) {
        if (m_environment.activate)
            m_environment.activate(m_pid);
        for (int i = 0; i < 50 && !isAppActive(); ++i)
            pause(std::chrono::milliseconds(50));
        pause(std::chrono::milliseconds(300));
        if (auto text = fromTree())
            return text;
    }
    return target().fallbackSelectedText(m_environment.copySelection);
}

std::vector<WordInfo> AXBridge::extractWords()
{
    m_snapshot.reset();
    if (target().prefersTextRecognition())
        return extractWordsWithOCR();
    return keep(m_native.extract());
}

std::vector<WordInfo> AXBridge::extractWordsWithOCR()
{
    return keep(m_recognition.extract());
}

std::vector<WordInfo> AXBridge::keep(AXExtraction extraction)
{
    m_diagnostics = extraction.diagnostics;
    if (extraction.snapshot)
        m_snapshot = std::move(extraction.snapshot);
    return std::move(extraction.words);
}

} // namespace OverlayHighlightKit
