// Which text the user means in the frontmost application right now: checks the accessibility
// permission, names the frontmost application, runs the PRIMARY selection, clipboard and
// accessibility strategies in the order the application calls for, adds the application family
// and, for a browser, the website host, and reports the outcome as telemetry (never the text).
// PRIMARY is the X11 form of copying the selection: when its owner is a window of the frontmost
// application its text is the selection, with no key sent and the clipboard left alone; the copy
// commands are sent only when it gives nothing, and never to a terminal or to an application off
// the accessibility bus.
#pragma once

#include "ReadAloud/accessibility_text_extractor.h"
#include "ReadAloud/copy_command_extractor.h"
#include "WebsiteContext/website_context_resolver.h"

#include "AccessibilityKit/accessibility_trust_monitor.h"
#include "Platform/Clipboard/primary_selection.h"

#include <QStringList>
#include "AccessibilityKit/ax_wake_coordinator.h"
#include "Telemetry/Service/observability.h"

namespace vorela::readaloud {

struct FrontmostApplication
{
    qint32 processIdentifier = 0;
    std::optional<QString> bundleIdentifier;
    std::optional<QString> localizedName;
    // WM_CLASS of its active window: the instance and the class part (either may be empty).
    QStringList windowClassNames{};
    bool operator==(const FrontmostApplication&) const = default;
};

class FrontmostApplicationProviding
{
public:
    virtual ~FrontmostApplicationProviding() = default;
    virtual std::optional<FrontmostApplication> frontmostApplication() = 0;
};

// A selection read before anyone decided to use it: it has told nobody (no telemetry, no
// prompt, the last application unchanged) until the service adopts it.
struct EarlySelection
{
    ContentSelectionStatus status = ContentSelectionFailed{};
    std::optional<QString> applicationName;
    std::optional<QString> applicationBundleId;
    // The window that owned PRIMARY when the text came from it.
    std::optional<quint32> primaryOwnerWindow;
    // Emits the extraction's telemetry under the reading's session.
    std::function<void(const ContentSelectionTelemetryContext&)> report;
    // The strategies came to the copy before any gave text.
    bool copyNeeded = false;
};

class ContentSelectorService
{
public:
    virtual ~ContentSelectorService() = default;
    virtual std::optional<QString> lastPlayApplicationName() const = 0;
    virtual std::optional<QString> lastPlayApplicationBundleId() const = 0;
    // Throws ContentSelectorServiceError without permission or frontmost application, and
    // fdn::CancellationError when `token` fires during the copy.
    virtual QCoro::Task<ContentSelectionStatus> getFrontmostHighlightedContent(
        bool omitPasteboard, std::optional<ContentSelectionTelemetryContext> telemetryContext,
        std::stop_token token = {}) = 0;

    // The same read, silent and without the copy (the shortcut's keys are still down); nothing
    // when it cannot be made now (no permission, no application in front, the copy needed, a
    // service without one), and the caller reads the usual way later.
    virtual QCoro::Task<std::optional<EarlySelection>> readSelectionEarly(std::stop_token token);
    // Whether PRIMARY is now owned by another window than `window`.
    virtual QCoro::Task<bool> primaryOwnerChanged(quint32 window);
    // Makes an early read the request's own: its application becomes the last one and its
    // telemetry is emitted under `context`.
    virtual void adopt(const EarlySelection& selection, const ContentSelectionTelemetryContext& context);
};

class ContentSelectorServiceIntegration final : public ContentSelectorService
{
public:
    enum class ExtractionStrategy { accessibility, primarySelection, clipboard };

    struct Dependencies
    {
        fdn::Logger logger{QStringLiteral("com.vorela.ai-assistant.ContentSelector")};
        // Resolved on first use.
        std::function<AccessibilityKit::AccessibilityTrust&()> accessibilityMonitor;
        // Told of each request refused for missing trust, before it fails.
        std::function<void()> onInsufficientPermission;
        // Told of each request that found no application in front to read from, before it fails.
        std::function<void()> onNoFrontmostApplication;
        std::function<std::shared_ptr<AppObservability>()> observability;
        std::shared_ptr<AXElementsBrowserType> axElementsBrowser;
        // The application element of a process; nothing when it is not on the bus.
        std::function<QCoro::Task<std::optional<AXElementRef>>(qint32)> applicationElement;
        std::shared_ptr<AccessibilityStrategy> accessibility;
        std::shared_ptr<ClipboardStrategy> clipboard;
        // Null: no PRIMARY route.
        std::shared_ptr<Platform::Clipboard::PrimarySelection> primarySelection;
        std::shared_ptr<BrowserWebsiteContextResolving> websiteContextResolver;
        std::shared_ptr<AccessibilityKit::AXWakeRequesting> axWakeRequester;
        std::shared_ptr<FrontmostApplicationProviding> frontmost;
        fdn::Clock* clock = nullptr;
        fdn::Duration hostnameWait = std::chrono::milliseconds(250);
    };

    explicit ContentSelectorServiceIntegration(Dependencies dependencies);

    std::optional<QString> lastPlayApplicationName() const override { return m_lastPlayApplicationName; }
    std::optional<QString> lastPlayApplicationBundleId() const override { return m_lastPlayApplicationBundleId; }
    QCoro::Task<ContentSelectionStatus> getFrontmostHighlightedContent(
        bool omitPasteboard, std::optional<ContentSelectionTelemetryContext> telemetryContext,
        std::stop_token token = {}) override;
    QCoro::Task<std::optional<EarlySelection>> readSelectionEarly(std::stop_token token) override;
    QCoro::Task<bool> primaryOwnerChanged(quint32 window) override;
    void adopt(const EarlySelection& selection, const ContentSelectionTelemetryContext& context) override;

    // `copyAllowed` is false for a terminal and an application off the accessibility bus.
    static QList<ExtractionStrategy> strategiesFor(bool omitPasteboard, const QString& bundleIdentifier,
                                                   bool copyAllowed = true);
    // Whether the PRIMARY selection's owner is a window of the application of process `pid`.
    static bool ownedByApplication(const Platform::Clipboard::SelectionOwner& owner, qint32 pid);
    // The case name of a failure, as the reports give it.
    static QString failureName(AXFailure failure);

private:
    ObservabilityScope scope(const std::optional<ContentSelectionTelemetryContext>& context) const;
    // The strategies' run for an application in front; `early` is filled instead of telling.
    QCoro::Task<ContentSelectionStatus> extract(const FrontmostApplication& application, bool omitPasteboard,
                                                std::optional<ContentSelectionTelemetryContext> telemetryContext,
                                                std::stop_token token, EarlySelection* early);

    Dependencies m_dependencies;
    fdn::Clock& m_clock;
    std::optional<QString> m_lastPlayApplicationName;
    std::optional<QString> m_lastPlayApplicationBundleId;
};

} // namespace vorela::readaloud
