#include "ReadAloud/content_selector_service.h"

#include "ReadAloud/text_cleanup.h"
#include "VoiceStore/source_app_family.h"

#include "AccessibilityKit/ax_app_family.h"

#include "Foundation/attempt.h"
#include "Foundation/errors.h"

#include <cmath>

namespace vorela::readaloud {

using namespace AccessibilityKit;

namespace {

using Strategy = ContentSelectorServiceIntegration::ExtractionStrategy;

const QStringList& accessibilityFirstMarkers()
{
    static const QStringList markers{QStringLiteral("notion.id")};
    return markers;
}

bool matchesAny(const QString& bundleIdentifier, const QStringList& markers)
{
    const QString lowered = bundleIdentifier.toLower();
    for (const QString& marker : markers) {
        if (lowered.contains(marker))
            return true;
    }
    return false;
}

ObservabilityEventSpec eventSpec(const char* name, TelemetrySeverity severity)
{
    return {TelemetryEventName(name), severity, TelemetryRoute::cloudSignal, TelemetryPrivacyClass::operational,
            TelemetryCardinality::medium};
}

QString entrypointOf(const std::optional<ContentSelectionTelemetryContext>& context)
{
    return context ? context->entrypoint : QStringLiteral("unknown");
}

qint64 durationMilliseconds(fdn::Duration elapsed)
{
    return qint64(std::llround(double(elapsed.count()) / 1e6));
}

TelemetryAttributes failureAttributes(const QString& entrypoint, const char* method, const char* errorType)
{
    TelemetryAttributes attributes;
    attributes[TelemetryAttributeKey("flow.entrypoint")] = entrypoint;
    attributes[TelemetryAttributeKey("tts.failure_stage")] = "content_extraction";
    attributes[TelemetryAttributeKey("tts.extraction_result")] = "failure";
    attributes[TelemetryAttributeKey("tts.extraction_method")] = method;
    attributes[TelemetryAttributeKey("error.type")] = errorType;
    return attributes;
}

TelemetryAttributes allFailedAttributes(const QString& entrypoint, const QString& family, CmdCDelivery delivery,
                                        const QString& reason, qint64 durationMs)
{
    TelemetryAttributes attributes = failureAttributes(entrypoint, "all_failed", "");
    attributes[TelemetryAttributeKey("tts.source_app_family")] = family;
    attributes[TelemetryAttributeKey("tts.cmdc_delivery")] = telemetryValue(delivery);
    attributes[TelemetryAttributeKey("error.type")] = reason;
    attributes[TelemetryAttributeKey("duration_ms")] = durationMs;
    return attributes;
}

TelemetryAttributes successAttributes(const QString& entrypoint, const ContentSelectionResult& result,
                                      CmdCDelivery delivery, qint64 durationMs)
{
    TelemetryAttributes attributes;
    attributes[TelemetryAttributeKey("flow.entrypoint")] = entrypoint;
    attributes[TelemetryAttributeKey("tts.extraction_result")] = "success";
    attributes[TelemetryAttributeKey("tts.extraction_method")] = result.extractionMethod;
    attributes[TelemetryAttributeKey("tts.source_app_family")] = result.sourceAppFamily;
    attributes[TelemetryAttributeKey("tts.content_type")] = result.content.mimeType == CSContentMimeType::url ? "url"
                                                                                                              : "text";
    attributes[TelemetryAttributeKey("tts.text_length_bucket")] = textLengthBucket(result.content.value);
    attributes[TelemetryAttributeKey("tts.cmdc_delivery")] = telemetryValue(delivery);
    attributes[TelemetryAttributeKey("duration_ms")] = durationMs;
    return attributes;
}

QString axSucceededLine(const std::optional<QString>& name)
{
    return QStringLiteral("AX API succeeded for app: ") + name.value_or(QStringLiteral("Unknown"));
}

QString clipboardSucceededLine(PasteboardAttempt attempt)
{
    const QString label = attempt == PasteboardAttempt::cmdC ? QStringLiteral("pasteboard_cmdc")
                                                             : QStringLiteral("pasteboard_ax_menu");
    return QStringLiteral("Clipboard extraction succeeded via ") + label + QStringLiteral(".");
}

const QString primarySelectionMethod = QStringLiteral("primary_selection");

struct PrimaryText
{
    CSTextContent content;
    quint32 ownerWindow = 0;
};

// The PRIMARY selection's text when its owner is a window of the application of process `pid`.
QCoro::Task<std::optional<PrimaryText>> primarySelectionText(Platform::Clipboard::PrimarySelection& primary, qint32 pid)
{
    auto wanted = [pid](const Platform::Clipboard::SelectionOwner& owner) {
        return ContentSelectorServiceIntegration::ownedByApplication(owner, pid);
    };
    const std::optional<Platform::Clipboard::SelectionText> read = co_await primary.read(std::move(wanted));
    if (!read || !read->text || read->text->isEmpty())
        co_return std::nullopt;
    PrimaryText found;
    found.content.value = unifyLineEnds(*read->text);
    found.content.mimeType = containsLink(found.content.value) ? CSContentMimeType::url : CSContentMimeType::string;
    found.ownerWindow = read->owner.window;
    co_return found;
}

QString allFailedLine(const QString& reason)
{
    return QStringLiteral("All extraction strategies failed (") + reason + QStringLiteral(")");
}

} // namespace

QCoro::Task<std::optional<EarlySelection>> ContentSelectorService::readSelectionEarly(std::stop_token)
{
    co_return std::nullopt;
}

QCoro::Task<bool> ContentSelectorService::primaryOwnerChanged(quint32)
{
    co_return true;
}

void ContentSelectorService::adopt(const EarlySelection&, const ContentSelectionTelemetryContext&) {}

ContentSelectorServiceIntegration::ContentSelectorServiceIntegration(Dependencies dependencies)
    : m_dependencies(std::move(dependencies))
    , m_clock(m_dependencies.clock ? *m_dependencies.clock : fdn::defaultClock())
{
}

QList<Strategy> ContentSelectorServiceIntegration::strategiesFor(bool omitPasteboard, const QString& bundleIdentifier,
                                                                 bool copyAllowed)
{
    if (omitPasteboard)
        return {Strategy::accessibility};
    QList<Strategy> copying;
    // With a screen reader's listener registered their PRIMARY may still hold the previous selection.
    if (!AccessibilityKit::losesPrimaryWhileObserved(bundleIdentifier))
        copying.append(Strategy::primarySelection);
    if (copyAllowed)
        copying.append(Strategy::clipboard);
    if (matchesAny(bundleIdentifier, accessibilityFirstMarkers()))
        return QList<Strategy>{Strategy::accessibility} + copying;
    return copying + QList<Strategy>{Strategy::accessibility};
}

bool ContentSelectorServiceIntegration::ownedByApplication(const Platform::Clipboard::SelectionOwner& owner, qint32 pid)
{
    // A process the owner's windows name decides; without one, the owner's X client does.
    if (owner.processId > 0)
        return owner.processId == pid;
    return owner.ownedByActiveClient;
}

QString ContentSelectorServiceIntegration::failureName(AXFailure failure)
{
    switch (failure.kind()) {
    case AXFailure::Kind::unexpected:
        return QStringLiteral("unexpected");
    case AXFailure::Kind::notTrusted:
        return QStringLiteral("notTrusted");
    case AXFailure::Kind::cannotComplete:
        return QStringLiteral("cannotComplete");
    case AXFailure::Kind::timedOut:
        return QStringLiteral("timedOut");
    case AXFailure::Kind::attributeUnsupported:
        return QStringLiteral("attributeUnsupported");
    case AXFailure::Kind::noValue:
        return QStringLiteral("noValue");
    case AXFailure::Kind::invalidElement:
        return QStringLiteral("invalidElement");
    case AXFailure::Kind::staleReference:
        return QStringLiteral("staleReference");
    case AXFailure::Kind::apiDisabled:
        return QStringLiteral("apiDisabled");
    case AXFailure::Kind::illegalArgument:
        return QStringLiteral("illegalArgument");
    case AXFailure::Kind::notImplemented:
        return QStringLiteral("notImplemented");
    case AXFailure::Kind::cancelled:
        return QStringLiteral("cancelled");
    }
    return QStringLiteral("unexpected");
}

ObservabilityScope ContentSelectorServiceIntegration::scope(
    const std::optional<ContentSelectionTelemetryContext>& context) const
{
    std::optional<QUuid> session;
    if (context)
        session = context->sessionId;
    return m_dependencies.observability()->makeScope(TelemetryFeatureArea::tts, session);
}

QCoro::Task<ContentSelectionStatus> ContentSelectorServiceIntegration::getFrontmostHighlightedContent(
    bool omitPasteboard, std::optional<ContentSelectionTelemetryContext> telemetryContext, std::stop_token token)
{
    const fdn::Logger& logger = m_dependencies.logger;
    logger.debug("Starting content extraction request...");
    const ObservabilityScope telemetry = scope(telemetryContext);
    const QString entrypoint = entrypointOf(telemetryContext);

    AccessibilityTrust& trust = m_dependencies.accessibilityMonitor();
    trust.recheck();
    if (!trust.accessGranted()) {
        logger.error("Accessibility permissions denied. Prompting user.");
        telemetry.emit(eventSpec("tts.failed", TelemetrySeverity::error),
                       failureAttributes(entrypoint, "permissions", "insufficient_permission"));
        if (const auto notify = m_dependencies.onInsufficientPermission)
            notify();
        throw ContentSelectorServiceError::insufficientPermission();
    }
    const std::optional<FrontmostApplication> application = m_dependencies.frontmost->frontmostApplication();
    if (!application) {
        logger.error("Failed to identify frontmost application.");
        telemetry.emit(eventSpec("tts.failed", TelemetrySeverity::error),
                       failureAttributes(entrypoint, "frontmost_app", "frontmost_app_unavailable"));
        if (const auto notify = m_dependencies.onNoFrontmostApplication)
            notify();
        throw ContentSelectorServiceError::frontmostAppGettingFailure();
    }
    logger.debug(QStringLiteral("Frontmost application: %1 (process %2)")
                     .arg(application->localizedName.value_or(QStringLiteral("unnamed")))
                     .arg(application->processIdentifier));
    m_lastPlayApplicationName = application->localizedName;
    m_lastPlayApplicationBundleId = application->bundleIdentifier;
    co_return co_await extract(*application, omitPasteboard, std::move(telemetryContext), std::move(token), nullptr);
}

QCoro::Task<std::optional<EarlySelection>> ContentSelectorServiceIntegration::readSelectionEarly(std::stop_token token)
{
    AccessibilityTrust& trust = m_dependencies.accessibilityMonitor();
    trust.recheck();
    if (!trust.accessGranted())
        co_return std::nullopt;
    const std::optional<FrontmostApplication> application = m_dependencies.frontmost->frontmostApplication();
    if (!application)
        co_return std::nullopt;
    EarlySelection early;
    early.applicationName = application->localizedName;
    early.applicationBundleId = application->bundleIdentifier;
    early.status = co_await extract(*application, false, std::nullopt, std::move(token), &early);
    if (early.copyNeeded)
        co_return std::nullopt;
    co_return early;
}

QCoro::Task<bool> ContentSelectorServiceIntegration::primaryOwnerChanged(quint32 window)
{
    if (!m_dependencies.primarySelection)
        co_return true;
    // The owner alone: its text is not asked for.
    auto ownerOnly = [](const Platform::Clipboard::SelectionOwner&) { return false; };
    const std::optional<Platform::Clipboard::SelectionText> read = co_await m_dependencies.primarySelection->read(
        ownerOnly);
    co_return !read || read->owner.window != window;
}

void ContentSelectorServiceIntegration::adopt(const EarlySelection& selection,
                                              const ContentSelectionTelemetryContext& context)
{
    m_lastPlayApplicationName = selection.applicationName;
    m_lastPlayApplicationBundleId = selection.applicationBundleId;
    if (selection.report)
        selection.report(context);
}

QCoro::Task<ContentSelectionStatus> ContentSelectorServiceIntegration::extract(
    const FrontmostApplication& frontmost, bool omitPasteboard,
    std::optional<ContentSelectionTelemetryContext> telemetryContext, std::stop_token token, EarlySelection* early)
{
    const fdn::Logger& logger = m_dependencies.logger;
    const fdn::UptimeInstant start = m_clock.uptimeNow();
    const std::optional<FrontmostApplication> application = frontmost;
    // An early read tells its outcome once adopted, under the session known then.
    std::shared_ptr<AppObservability> observability = early ? m_dependencies.observability() : nullptr;
    auto tell = [&](ObservabilityEventSpec spec, TelemetryAttributes attributes) {
        if (!early) {
            scope(telemetryContext).emit(spec, attributes);
            return;
        }
        early->report = [observability, spec, attributes](const ContentSelectionTelemetryContext& context) mutable {
            attributes[TelemetryAttributeKey("flow.entrypoint")] = context.entrypoint;
            observability->makeScope(TelemetryFeatureArea::tts, context.sessionId).emit(spec, attributes);
        };
    };
    const QString entrypoint = entrypointOf(telemetryContext);

    const std::optional<AXElementRef> madeElement = co_await m_dependencies.applicationElement(
        application->processIdentifier);
    // Without its element on the bus the reads of it fail and the copy chord still works.
    AXElementRef appElement;
    appElement.pid = application->processIdentifier;
    if (madeElement)
        appElement = *madeElement;
    const QString family = voices::sourceAppFamily(application->bundleIdentifier);
    const QString bundleID = application->bundleIdentifier.value_or(QString());

    std::optional<HostnameTask> website = makeWebsiteHostnameTask(
        *m_dependencies.websiteContextResolver, application->processIdentifier, application->bundleIdentifier);
    // Ctrl+C interrupts a terminal's program (xterm takes Ctrl+Shift+C as ^C as well); off the
    // bus, the focused element cannot be checked for a terminal.
    const bool terminal = isTerminal(
        AXAppFamilyRegistry::family(application->bundleIdentifier, application->windowClassNames));
    const bool copyAllowed = madeElement.has_value() && !terminal;
    const QList<ExtractionStrategy> strategies = strategiesFor(omitPasteboard, bundleID, copyAllowed);
    if (!strategies.isEmpty() && strategies.constFirst() == ExtractionStrategy::accessibility) {
        const AXWakeReport ignored = co_await m_dependencies.axWakeRequester->requestWake(
            application->processIdentifier, application->bundleIdentifier, AXWakeContext::demand);
        Q_UNUSED(ignored);
    }
    m_dependencies.axElementsBrowser->resetTransportFailure();

    CmdCDelivery delivery = CmdCDelivery::notAttempted;
    bool copyRefused = false;
    std::optional<ContentSelectionResult> found;
    for (const ExtractionStrategy strategy : strategies) {
        if (strategy == ExtractionStrategy::primarySelection) {
            if (!m_dependencies.primarySelection)
                continue;
            const std::optional<PrimaryText> selected = co_await primarySelectionText(*m_dependencies.primarySelection,
                                                                                      application->processIdentifier);
            if (!selected) {
                logger.debug("PRIMARY selection gave nothing for the frontmost application.");
                continue;
            }
            logger.debug("Selection read from PRIMARY.");
            if (early)
                early->primaryOwnerWindow = selected->ownerWindow;
            found = ContentSelectionResult{selected->content,      application->localizedName,
                                           primarySelectionMethod, family,
                                           std::nullopt,           std::nullopt};
            break;
        }
        if (strategy == ExtractionStrategy::accessibility) {
            std::optional<AXExtraction> extraction;
            try {
                extraction = co_await m_dependencies.accessibility->getContent(appElement);
            } catch (...) {
                extraction.reset();
            }
            if (!extraction || extraction->content.value.isEmpty()) {
                logger.debug("AX API returned empty or failed.");
                continue;
            }
            logger.debug(axSucceededLine(application->localizedName));
            found = ContentSelectionResult{
                extraction->content, application->localizedName, extraction->extractionMethod, family, std::nullopt,
                std::nullopt};
            break;
        }
        // Our own grab holds the keyboard while the shortcut is down: a copy chord now would
        // reach us, not the application. The copy waits for the request itself.
        if (early) {
            early->copyNeeded = true;
            if (website)
                website->cancel();
            co_return ContentSelectionStatus{ContentSelectionFailed{}};
        }
        PasteboardExtraction copied;
        auto getPasteboardContentCall = [&] {
            return m_dependencies.clipboard->getPasteboardContent(appElement, bundleID, token);
        };
        auto getPasteboardContentAttempt = co_await fdn::attempt(getPasteboardContentCall);
        std::exception_ptr failure = std::move(getPasteboardContentAttempt).into(copied);
        if (failure) {
            if (website)
                website->cancel();
            std::rethrow_exception(failure);
        }
        if (copied.content && !copied.content->value.isEmpty() && copied.attempt) {
            logger.debug(clipboardSucceededLine(*copied.attempt));
            const QString method = *copied.attempt == PasteboardAttempt::cmdC ? QStringLiteral("pasteboard_cmdc")
                                                                              : QStringLiteral("pasteboard_ax_menu");
            delivery = copied.delivery;
            found = ContentSelectionResult{*copied.content, application->localizedName, method, family, std::nullopt,
                                           std::nullopt};
            break;
        }
        logger.debug("Clipboard extraction yielded no usable text.");
        delivery = copied.delivery;
        copyRefused = copied.clipboardUnkept;
    }

    if (found) {
        // Playback does not wait for the browser: the host name follows within its limit.
        if (website) {
            auto later = [task = *website, within = m_dependencies.hostnameWait,
                          clock = &m_clock]() -> QCoro::Task<std::optional<QString>> {
                const std::optional<QString> host = co_await hostnameValue(task, within, *clock);
                task.cancel();
                co_return host;
            };
            found->pendingHostname = fdn::spawn(std::move(later));
        }
        tell(eventSpec("tts.content_extraction.resolved", TelemetrySeverity::info),
             successAttributes(entrypoint, *found, delivery, durationMilliseconds(m_clock.uptimeNow() - start)));
        ContentSelectionStatus status = *found;
        co_return status;
    }
    const std::optional<AXFailure> transport = m_dependencies.axElementsBrowser->lastTransportFailure();
    QString reason = transport ? failureName(*transport) : QStringLiteral("no_selection");
    if (!transport && copyRefused)
        reason = QStringLiteral("clipboard_cannot_be_kept");
    logger.debug(allFailedLine(reason));
    tell(eventSpec("tts.failed", TelemetrySeverity::error),
         allFailedAttributes(entrypoint, family, delivery, reason, durationMilliseconds(m_clock.uptimeNow() - start)));
    if (website)
        website->cancel();
    ContentSelectionFailed failure;
    if (copyRefused)
        failure.reason = ContentSelectionFailureReason::clipboardCannotBeKept;
    ContentSelectionStatus failed = failure;
    co_return failed;
}

} // namespace vorela::readaloud
