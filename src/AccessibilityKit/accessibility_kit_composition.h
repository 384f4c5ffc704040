// The accessibility module's one entry: the element core, the observation center with its
// application lifecycle feed, the wake coordinator, the trust monitor, the two text writers,
// the immediate access and the dictation services, each made once for whoever composes them.
#pragma once

#include "AccessibilityKit/accessibility_trust.h"
#include "AccessibilityKit/ax_app_lifecycle_source.h"
#include "AccessibilityKit/ax_element_core.h"
#include "AccessibilityKit/ax_immediate_element_access.h"
#include "AccessibilityKit/ax_observation_center.h"
#include "AccessibilityKit/ax_text_writer.h"
#include "AccessibilityKit/ax_tree_session.h"
#include "AccessibilityKit/dictation_ax_services.h"

#include "Foundation/clock.h"

#include <functional>
#include <memory>
#include <optional>

namespace Platform::Accessibility {
class AccessibilityBus;
class AccessibilityEventSource;
} // namespace Platform::Accessibility
namespace Platform::Clipboard {
class Clipboard;
}

namespace AccessibilityKit {

// The accessibility bus with its lanes, the element core and the immediate access: what
// synchronous and asynchronous callers share (one generation counter, one set of lanes).
// Usable from any thread once made.
class AXProcessAccess
{
public:
    // Over the desktop's accessibility bus, which the process's shutdown sequence closes: what
    // was handed out answers nothing after that.
    static std::unique_ptr<AXProcessAccess> makeSystem();

    // `events` come over the same connection as `bus` (null when there are none); the element
    // core answers only while `trust` is granted.
    AXProcessAccess(std::shared_ptr<Platform::Accessibility::AccessibilityBus> bus,
                    std::shared_ptr<Platform::Accessibility::AccessibilityEventSource> events,
                    fdn::Executor& mainExecutor, fdn::Clock& clock, std::shared_ptr<AccessibilityTrustState> trust);
    AXProcessAccess(const AXProcessAccess&) = delete;
    AXProcessAccess& operator=(const AXProcessAccess&) = delete;

    Platform::Accessibility::AccessibilityBus& bus() const { return *m_bus; }
    const std::shared_ptr<Platform::Accessibility::AccessibilityBus>& sharedBus() const { return m_bus; }
    Platform::Accessibility::AccessibilityEventSource* events() const { return m_events.get(); }
    const std::shared_ptr<AccessibilityTrustState>& trustState() const { return m_trust; }
    // Reads trustState(); for cores of its bus made elsewhere.
    std::function<bool()> trustGate() const;
    AXLaneRegistry& lanes() { return m_lanes; }
    AXElementCore& elements() { return m_elements; }
    AXImmediateElementAccess& immediate() { return m_immediate; }

private:
    std::shared_ptr<Platform::Accessibility::AccessibilityBus> m_bus;
    std::shared_ptr<Platform::Accessibility::AccessibilityEventSource> m_events;
    std::shared_ptr<AccessibilityTrustState> m_trust;
    AXLaneRegistry m_lanes;
    AXElementCore m_elements;
    AXImmediateElementAccess m_immediate;
};

// Main thread, except the element core and immediate access it hands out.
class AccessibilityKitComposition
{
public:
    using FrontmostApplication = std::function<std::optional<AXFrontmostApplication>()>;

    // Everything the composition is built from, in the order it is built.
    struct Parts
    {
        AXProcessAccess* access = nullptr;
        std::unique_ptr<AXApplicationLifecycleSource> lifecycleSource;
        // The center's pieces; its wake and frontmost-application query are filled in here.
        AXObservationCenter::Dependencies observation;
        std::function<std::shared_ptr<AccessibilityTrust>()> makeTrust;
        std::shared_ptr<AXWakeRequesting> wake;
        AXTextWriterFactory makeWriter;
        AppTreeSessionFactory makeTreeSession;
        FrontmostApplication frontmostApplication;
        // Whether the desktop tells that no window is in front; see AXWriterSettings.
        std::function<bool()> nothingInFront;
        std::function<DictationOwnProcessFocus()> ownProcessFocus;
        std::function<bool()> isSecureInputActive;
        std::function<AXAppProfile(std::optional<QString>)> profileForBundleId;
        // Ends the threads of the pieces above that have one, at shutdown.
        std::function<void()> endPlatformWork;
    };

    explicit AccessibilityKitComposition(Parts parts);
    ~AccessibilityKitComposition();
    AccessibilityKitComposition(const AccessibilityKitComposition&) = delete;
    AccessibilityKitComposition& operator=(const AccessibilityKitComposition&) = delete;

    // Over the desktop's services and `access`, on the main thread. Its step of the process's
    // shutdown sequence stops the observation: it lives until that sequence has run. Both writers'
    // pasteboards share `clipboard`, which should run its shutdown step after the clipboard
    // managers' pending restores (features stage), so that it hands our item to the session.
    static std::unique_ptr<AccessibilityKitComposition> makeSystem(
        AXProcessAccess& access, std::shared_ptr<Platform::Clipboard::Clipboard> clipboard);

    AXElementCore& elements() const { return m_access->elements(); }
    AXObservationCenter& observation() const { return *m_observation; }
    AXWakeRequesting& wake() const { return *m_wake; }
    // The trust monitor, through a handle that keeps its last answer once the monitor ended.
    const std::shared_ptr<AccessibilityTrust>& trust() const { return m_trust; }
    // Null after shutdown.
    AccessibilityTrust* trustMonitor() const;
    AXTextWriter& writer() const { return *m_writer; }
    AXTextWriter& transcriptRetainingWriter() const { return *m_transcriptRetainingWriter; }
    AXImmediateElementAccess& immediate() const { return m_access->immediate(); }
    AXApplicationLifecycleSource* lifecycleSource() const { return m_parts.lifecycleSource.get(); }
    // The window manager's frontmost application, as the center was told it.
    std::optional<AXFrontmostApplication> frontmostApplication() const
    {
        return m_parts.frontmostApplication ? m_parts.frontmostApplication() : std::nullopt;
    }

    // Made on the first request; the same object afterwards.
    DictationAXServices& dictationServices();
    // Starts the lifecycle feed and seeds the center with the frontmost application. Nothing
    // once the center was stopped.
    void start();
    void stop();
    // Not started.
    std::shared_ptr<AppTreeSession> makeTreeSession(qint32 pid, AXTreeSessionPolicy policy);
    QCoro::Task<DictationAXFieldValue> fieldValue(AXElementRef element);

    // The shutdown sequence's step: stops the observation and its lifecycle feed for good and
    // ends the trust monitor and the platform pieces' threads. Everything handed out stays
    // usable: it answers from what it last knew.
    QCoro::Task<void> shutdown();

private:
    class CenterObservation;
    class TrustHandle;

    LiveDictationAXServices& liveDictationServices();
    std::shared_ptr<AXTextWriter> makeWriter(bool restoresClipboard);

    Parts m_parts;
    AXProcessAccess* m_access;
    std::shared_ptr<AXWakeRequesting> m_wake;
    std::unique_ptr<AXObservationCenter> m_observation;
    std::shared_ptr<TrustHandle> m_trustHandle;
    std::shared_ptr<AccessibilityTrust> m_trust;
    std::shared_ptr<AXTextWriter> m_writer;
    std::shared_ptr<AXTextWriter> m_transcriptRetainingWriter;
    std::unique_ptr<CenterObservation> m_centerObservation;
    std::shared_ptr<LiveDictationAXServices> m_dictation;
};

} // namespace AccessibilityKit
