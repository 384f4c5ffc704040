#include "Dictation/EditCapture/Arming/dictation_edit_capture_v2_service.h"

#include "AccessibilityKit/ax_app_family.h"

#include "Foundation/clock.h"
#include "Foundation/errors.h"
#include "Foundation/raw_value.h"

#include <algorithm>

namespace vorela {

using AccessibilityKit::AXAppFamily;

namespace {

const QString supersededByRearm = QStringLiteral("superseded_by_rearm");

QString sourceKindName(const AccessibilityKit::AXCaptureTarget* target)
{
    if (!target)
        return QStringLiteral("none");
    return target->textSourceKind() == AccessibilityKit::AXCaptureTarget::TextSourceKind::scoped
        ? QStringLiteral("scoped")
        : QStringLiteral("direct");
}

// Lengths and flags only: the texts never reach a log line.
QString mismatchDescription(const AccessibilityKit::AXCaptureTarget* target, const QString& current,
                            const QString& dictated, const std::optional<EditCaptureInsertionAnchor>& anchor)
{
    return QStringLiteral("(source=%1, current_utf16=%2, dictated_utf16=%3, pre_utf16=%4, selection_utf16=%5, "
                          "deferred=%6)")
        .arg(sourceKindName(target))
        .arg(current.size())
        .arg(dictated.size())
        .arg(anchor ? qint64(anchor->preInsertionValue.size()) : qint64(-1))
        .arg(anchor ? qint64(anchor->selectionUTF16Length) : qint64(-1))
        .arg(anchor && anchor->allowsDeferredWholeFieldInsertion ? QStringLiteral("true") : QStringLiteral("false"));
}

QString recoveryLabel(int attempt, bool usedNormalization)
{
    if (attempt == 0)
        return usedNormalization ? QStringLiteral("normalized_match") : QStringLiteral("first_try");
    QString label = QStringLiteral("after_retry_") + QString::number(attempt);
    if (usedNormalization)
        label += QStringLiteral("_normalized");
    return label;
}

bool isSlowSettling(const std::optional<QString>& bundleId)
{
    const AXAppFamily family = AccessibilityKit::AXAppFamilyRegistry::family(bundleId);
    return family == AXAppFamily::safariWebKit || family == AXAppFamily::chromiumBrowser
        || family == AXAppFamily::firefox || family == AXAppFamily::electron;
}

QString pendingCancelledLine(const QString& reason)
{
    return QStringLiteral("Pending arm cancelled (") + reason + QLatin1Char(')');
}

QString rowPersistedLine(bool persisted, const std::string& captureId, const QString& reason)
{
    const QString prefix = persisted ? QStringLiteral("Pre-driver not_armed row persisted. capture_id=")
                                     : QStringLiteral("Pre-driver not_armed row persist failed. capture_id=");
    return prefix + QString::fromStdString(captureId) + QStringLiteral(" reason=") + reason;
}

QCoro::Task<void> storeNotArmedRow(std::shared_ptr<CaptureRowOutbox> outbox, oracle_core::CaptureRow row,
                                   std::optional<QString> owner, QString reason, std::shared_ptr<const fdn::Logger> log)
{
    const bool persisted = co_await outbox->appendDurablyOffCriticalPath(row, owner);
    if (!persisted) {
        log->error(rowPersistedLine(false, row.header.captureId, reason));
        co_return;
    }
    log->info(rowPersistedLine(true, row.header.captureId, reason));
    const QString captureId = QString::fromStdString(row.header.captureId);
    co_await outbox->deliverNow(captureId);
}

} // namespace

std::optional<QString> DictationEditCaptureV2Service::frontmostBundleId() const
{
    const auto& provider = m_dependencies.witnessFactory.targetBundleIdProvider;
    return provider ? provider() : std::nullopt;
}

std::optional<QString> DictationEditCaptureV2Service::currentUserId() const
{
    const auto& provider = m_dependencies.witnessFactory.userIdProvider;
    return provider ? provider() : std::nullopt;
}

const fdn::Logger& DictationEditCaptureV2Service::defaultLog()
{
    static const fdn::Logger log(QStringLiteral("com.vorela.ai-assistant.DictationEditCaptureV2Service"));
    return log;
}

std::shared_ptr<DictationEditCaptureV2Service> DictationEditCaptureV2Service::create(Dependencies dependencies)
{
    if (!dependencies.logger)
        dependencies.logger = std::shared_ptr<const fdn::Logger>(&defaultLog(), [](const fdn::Logger*) {});
    return std::shared_ptr<DictationEditCaptureV2Service>(new DictationEditCaptureV2Service(std::move(dependencies)));
}

DictationEditCaptureV2Service::DictationEditCaptureV2Service(Dependencies dependencies)
    : m_dependencies(std::move(dependencies))
{
}

DictationEditCaptureV2Service::~DictationEditCaptureV2Service()
{
    // Their tasks would stop at the next wake anyway; no row is written for them.
    for (const auto& arm : m_pendingArms)
        arm->task.cancel();
}

std::uint64_t DictationEditCaptureV2Service::takeNextArmOrder()
{
    return m_nextArmOrder++;
}

fdn::AsyncStream<EditCapture> DictationEditCaptureV2Service::captures()
{
    if (m_continuation)
        m_continuation->finish();
    auto [stream, continuation] = fdn::makeStream<EditCapture>();
    m_continuation = std::move(continuation);
    return std::move(stream);
}

fdn::AsyncStream<LiveEdit> DictationEditCaptureV2Service::liveEdits()
{
    if (m_liveContinuation)
        m_liveContinuation->finish();
    auto [stream, continuation] = fdn::makeStream<LiveEdit>();
    m_liveContinuation = std::move(continuation);
    return std::move(stream);
}

std::vector<SessionID> DictationEditCaptureV2Service::pendingArmSessions() const
{
    std::vector<SessionID> ids;
    for (const auto& arm : m_pendingArms)
        ids.push_back(arm->context.clientSessionId);
    return ids;
}

bool DictationEditCaptureV2Service::hasPreparedSequenceObservation(SessionID sessionId) const
{
    return m_preparedSequenceObservations.contains(sessionId.rawValue);
}

CaptureV2SequenceObservation DictationEditCaptureV2Service::sequenceObservation(const std::optional<Element>& element,
                                                                                std::uint64_t boundaryHash,
                                                                                bool targetMissing) const
{
    if (!element || targetMissing)
        return CaptureV2SequenceObservation::unknownTarget();
    std::vector<std::int64_t> pendingOrdinals;
    for (const auto& arm : m_pendingArms) {
        const EditCaptureArmContext& context = arm->context;
        if (context.sequenceOrdinal && context.element.isSameElement(*element)
            && context.insertionBoundaryHash == boundaryHash)
            pendingOrdinals.push_back(*context.sequenceOrdinal);
    }
    std::vector<std::int64_t> activeOrdinals;
    for (const auto& session : m_sessions) {
        if (!session->isFinished() && session->sequenceOrdinal() && session->element().isSameElement(*element)
            && session->expectedCaptureElementHash() == boundaryHash)
            activeOrdinals.push_back(*session->sequenceOrdinal());
    }
    return CaptureV2SequenceObservation::classify(pendingOrdinals, activeOrdinals);
}

void DictationEditCaptureV2Service::prepareSequenceObservation(SessionID sessionId, TargetRef target)
{
    const CaptureV2SequenceObservation observation = target
        ? sequenceObservation(target->elementRef(), m_dependencies.insertionTargetIdentityProvider(*target), false)
        : sequenceObservation(std::nullopt, 0, true);
    m_preparedSequenceObservations.insert_or_assign(sessionId.rawValue, observation);
}

void DictationEditCaptureV2Service::discardPreparedSequenceObservation(SessionID sessionId)
{
    m_preparedSequenceObservations.erase(sessionId.rawValue);
}

std::optional<EditCaptureArmContext> DictationEditCaptureV2Service::validatedArmContext(
    QString baseline, std::optional<QString> serverSessionId, SessionID clientSessionId,
    std::int64_t captureWindowSeconds, std::optional<QString> targetBundleId,
    std::optional<EditCaptureInsertionAnchor> insertionAnchor, TargetRef expectedInsertionTarget,
    std::optional<std::int32_t> targetProcessIdentifier, std::uint64_t armOrder)
{
    std::optional<Element> element;
    std::uint64_t boundaryHash = 0;
    if (expectedInsertionTarget) {
        element = expectedInsertionTarget->elementRef();
        boundaryHash = m_dependencies.insertionTargetIdentityProvider(*expectedInsertionTarget);
    }

    CaptureV2SequenceObservation observation = CaptureV2SequenceObservation::unknownTarget();
    if (const auto prepared = m_preparedSequenceObservations.find(clientSessionId.rawValue);
        prepared != m_preparedSequenceObservations.end()) {
        observation = prepared->second;
        m_preparedSequenceObservations.erase(prepared);
    } else {
        observation = sequenceObservation(element, boundaryHash, !element);
    }
    if (m_dependencies.sequenceObservability)
        m_dependencies.sequenceObservability->record(observation, clientSessionId);

    const std::optional<QString> capturedBundleId = targetBundleId ? targetBundleId : frontmostBundleId();

    // A field the caller named is never declined here: whether the text is in it is decided
    // when the arm resolves.
    if (!element) {
        const auto decline = [&](const QString& reason) {
            abortActiveSessions(targetBundleId, std::nullopt, std::nullopt);
            emitPreDriverNotArmedRow(reason, clientSessionId, serverSessionId, capturedBundleId);
        };
        if (m_dependencies.frontmostIsOwnProcessProvider()) {
            log().info("Arm skipped: Vorela is frontmost");
            decline(QStringLiteral("not_external_insertion"));
            return std::nullopt;
        }
        const std::optional<Element> focused = m_dependencies.focusedElementProvider();
        if (!focused) {
            log().debug("Arm skipped: no focused element");
            decline(QStringLiteral("no_focused_context"));
            return std::nullopt;
        }
        if (m_dependencies.isOwnProcessElement(*focused)) {
            log().info("Arm skipped: focused element belongs to Vorela");
            decline(QStringLiteral("own_process_element"));
            return std::nullopt;
        }
        element = focused;
        boundaryHash = std::uint64_t(focused->elementHash());
    }

    EditCaptureArmContext context;
    context.baseline = std::move(baseline);
    context.serverSessionId = std::move(serverSessionId);
    context.clientSessionId = clientSessionId;
    context.captureWindowSeconds = captureWindowSeconds;
    context.capturedTargetBundleId = capturedBundleId;
    context.ownershipTargetBundleId = std::move(targetBundleId);
    context.insertionBoundaryHash = boundaryHash;
    context.insertionAnchor = std::move(insertionAnchor);
    context.insertionTarget = std::move(expectedInsertionTarget);
    context.armOrder = armOrder;
    context.element = *element;
    context.targetProcessIdentifier = targetProcessIdentifier;
    context.sequenceOrdinal = observation.sequenceOrdinal();
    return context;
}

bool DictationEditCaptureV2Service::abortActiveSessions(const std::optional<QString>& targetBundleId,
                                                        const std::optional<Element>& element,
                                                        std::optional<std::uint64_t> boundaryHash)
{
    std::vector<std::shared_ptr<CaptureV2Session>> selected;
    for (const auto& session : m_sessions) {
        if (session->isFinished())
            continue;
        if (targetBundleId && session->targetBundleId() != targetBundleId)
            continue;
        if (element
            && (!session->element().isSameElement(*element)
                || (boundaryHash && session->expectedCaptureElementHash() != *boundaryHash)))
            continue;
        selected.push_back(session);
    }
    for (const auto& session : selected)
        session->abort(oracle_core::AbortCause::unattributedRearm);
    std::erase_if(m_sessions, [](const auto& session) { return session->isFinished(); });
    return !selected.empty();
}

void DictationEditCaptureV2Service::enqueuePendingArm(EditCaptureArmContext context)
{
    const std::uint64_t boundaryHash = context.insertionBoundaryHash.value_or(0);
    cancelPendingArmsMatching(context.element, boundaryHash, supersededByRearm);

    std::optional<Target> retained;
    if (context.insertionTarget)
        retained.emplace(context.insertionTarget->withDeadline(retainedTargetBudget));
    std::optional<Resolution> resolution = resolveRetainedSource(context, retained ? &*retained : nullptr);
    if (!resolution)
        resolution = resolveRefreshedSource(context, retained ? &*retained : nullptr);
    if (resolution) {
        TargetRef target = resolution->insertionTarget ? resolution->insertionTarget : context.insertionTarget;
        startWitnessedSession(context, resolution->match, std::move(target), 0);
        return;
    }
    schedulePendingArm(std::move(context));
}

void DictationEditCaptureV2Service::schedulePendingArm(EditCaptureArmContext context)
{
    if (m_pendingArms.size() >= pendingArmCapacity) {
        const std::shared_ptr<PendingArm> oldest = m_pendingArms.front();
        m_pendingArms.erase(m_pendingArms.begin());
        oldest->task.cancel();
        giveUp(oldest, QStringLiteral("pending_capacity_evicted"));
    }
    auto arm = std::make_shared<PendingArm>();
    arm->context = std::move(context);
    m_pendingArms.push_back(arm);
    const bool slowSettling = isSlowSettling(arm->context.capturedTargetBundleId);
    const int retries = slowSettling ? slowSettlingRetries : settledRetries;
    arm->task = fdn::spawn(fdn::mainExecutor(),
                           [weak = weak_from_this(), pending = std::weak_ptr<PendingArm>(arm), retries, slowSettling,
                            interval = m_dependencies.armRetryIntervalMs,
                            clock = m_dependencies.clock](std::stop_token token) {
        return runRetries(weak, pending, retries, slowSettling, interval, *clock, std::move(token));
    });
}

QCoro::Task<void> DictationEditCaptureV2Service::runRetries(Weak weak, std::weak_ptr<PendingArm> weakArm, int retries,
                                                            bool slowSettling, std::int64_t intervalMs,
                                                            fdn::Clock& clock, std::stop_token token)
{
    for (int attempt = 1; attempt <= retries; ++attempt) {
        try {
            co_await clock.sleepContinuous(std::chrono::milliseconds(intervalMs), token);
        } catch (const fdn::CancellationError&) {
            // A cancelled sleep wakes like any other; the checks below end the task.
        }
        if (token.stop_requested())
            co_return;
        const auto self = weak.lock();
        const auto arm = weakArm.lock();
        if (!self || !arm
            || std::find(self->m_pendingArms.begin(), self->m_pendingArms.end(), arm) == self->m_pendingArms.end())
            co_return;
        std::optional<Target> retained;
        if (arm->context.insertionTarget)
            retained.emplace(arm->context.insertionTarget->withDeadline(retainedTargetBudget));
        const Target* retainedTarget = retained ? &*retained : nullptr;
        std::optional<Resolution> resolution;
        if (slowSettling && attempt % 2 == 1) {
            resolution = self->resolveRefreshedSource(arm->context, retainedTarget);
            if (!resolution)
                resolution = self->resolveRetainedSource(arm->context, retainedTarget);
        } else {
            resolution = self->resolveRetainedSource(arm->context, retainedTarget);
            if (!resolution)
                resolution = self->resolveRefreshedSource(arm->context, retainedTarget);
        }
        if (resolution) {
            self->removePendingArm(arm);
            arm->context.insertionTarget = resolution->insertionTarget;
            self->startWitnessedSession(arm->context, resolution->match, resolution->insertionTarget, attempt);
            co_return;
        }
    }
    if (token.stop_requested())
        co_return;
    const auto self = weak.lock();
    const auto arm = weakArm.lock();
    if (!self || !arm || !self->removePendingArm(arm))
        co_return;
    self->log().debug(QStringLiteral("Arm skipped: dictated text not found in textbox contents after ")
                      + QString::number(retries) + QStringLiteral(" retries"));
    self->giveUp(arm, QStringLiteral("baseline_not_found"));
}

bool DictationEditCaptureV2Service::removePendingArm(const std::shared_ptr<PendingArm>& arm)
{
    const auto found = std::find(m_pendingArms.begin(), m_pendingArms.end(), arm);
    if (found == m_pendingArms.end())
        return false;
    m_pendingArms.erase(found);
    return true;
}

void DictationEditCaptureV2Service::giveUp(const std::shared_ptr<PendingArm>& arm, const QString& reason)
{
    const EditCaptureArmContext& context = arm->context;
    if (context.insertionTarget)
        abortActiveSessions(context.ownershipTargetBundleId, context.element,
                            context.insertionBoundaryHash.value_or(0));
    else
        abortActiveSessions(context.ownershipTargetBundleId, std::nullopt, std::nullopt);
    emitPreDriverNotArmedRow(reason, context.clientSessionId, context.serverSessionId, context.capturedTargetBundleId);
}

void DictationEditCaptureV2Service::cancelPendingArms(const std::vector<std::shared_ptr<PendingArm>>& arms,
                                                      const QString& reason)
{
    if (arms.empty())
        return;
    for (const auto& arm : arms)
        removePendingArm(arm);
    for (const auto& arm : arms)
        arm->task.cancel();
    if (reason != supersededByRearm) {
        for (const auto& arm : arms)
            abortActiveSessions(arm->context.ownershipTargetBundleId, std::nullopt, std::nullopt);
    }
    for (const auto& arm : arms) {
        log().info(pendingCancelledLine(reason));
        emitPreDriverNotArmedRow(reason, arm->context.clientSessionId, arm->context.serverSessionId,
                                 arm->context.capturedTargetBundleId);
    }
}

void DictationEditCaptureV2Service::cancelPendingArmsMatching(const Element& element, std::uint64_t boundaryHash,
                                                              const QString& reason)
{
    std::vector<std::shared_ptr<PendingArm>> selected;
    for (const auto& arm : m_pendingArms) {
        if (arm->context.element.isSameElement(element) && arm->context.insertionBoundaryHash == boundaryHash)
            selected.push_back(arm);
    }
    cancelPendingArms(selected, reason);
}

void DictationEditCaptureV2Service::cancelPendingArmsForTargetBundleId(const std::optional<QString>& targetBundleId,
                                                                       const QString& reason)
{
    std::vector<std::shared_ptr<PendingArm>> selected;
    for (const auto& arm : m_pendingArms) {
        const auto& ownership = arm->context.ownershipTargetBundleId;
        if (!targetBundleId || !ownership || ownership == targetBundleId)
            selected.push_back(arm);
    }
    cancelPendingArms(selected, reason);
}

std::optional<ArmBaselineMatch> DictationEditCaptureV2Service::resolveBaselineMatch(
    const QString& dictatedText, const QString& current, const std::optional<EditCaptureInsertionAnchor>& anchor,
    const Target* insertionTarget) const
{
    if (auto match = ArmBaselineMatch::locate(dictatedText, current, anchor))
        return match;
    if (!anchor || !insertionTarget || !anchor->allowsDeferredWholeFieldInsertion)
        return std::nullopt;
    const std::optional<std::int64_t> caret = m_dependencies.insertionTargetCaretLocationReader(*insertionTarget,
                                                                                                current);
    if (!caret)
        return std::nullopt;
    auto match = ArmBaselineMatch::locate(dictatedText, current, anchor, std::ptrdiff_t(*caret));
    if (match) {
        log().debug(QStringLiteral("Verified current-caret insertion ownership (source=%1, current_utf16=%2, "
                                   "caret_utf16=%3)")
                        .arg(sourceKindName(insertionTarget))
                        .arg(current.size())
                        .arg(*caret));
    }
    return match;
}

std::optional<DictationEditCaptureV2Service::Resolution> DictationEditCaptureV2Service::resolveRetainedSource(
    const EditCaptureArmContext& context, const Target* retainedTarget) const
{
    const std::optional<QString> current = retainedTarget ? m_dependencies.insertionTargetValueReader(*retainedTarget)
                                                          : m_dependencies.valueReader(context.element);
    if (!current) {
        log().debug("Retained capture source was unreadable");
        return std::nullopt;
    }
    if (auto match = resolveBaselineMatch(context.baseline, *current, context.insertionAnchor, retainedTarget))
        return Resolution{std::move(*match), context.insertionTarget};
    log().debug(
        QStringLiteral("Retained capture source did not satisfy the insertion anchor ")
        + mismatchDescription(context.insertionTarget.get(), *current, context.baseline, context.insertionAnchor));
    return std::nullopt;
}

std::optional<DictationEditCaptureV2Service::Resolution> DictationEditCaptureV2Service::resolveRefreshedSource(
    const EditCaptureArmContext& context, const Target* retainedTarget) const
{
    if (!context.insertionTarget || !retainedTarget) {
        log().debug("Capture target refresh unavailable because no insertion target was retained");
        return std::nullopt;
    }
    const std::optional<Target> refreshed = m_dependencies.insertionTargetRefresher(*retainedTarget);
    if (!refreshed)
        return std::nullopt;
    const std::optional<QString> current = m_dependencies.insertionTargetValueReader(*refreshed);
    if (!current) {
        log().debug(QStringLiteral("Refreshed capture source was unreadable (source=") + sourceKindName(&*refreshed)
                    + QLatin1Char(')'));
        return std::nullopt;
    }
    if (auto match = resolveBaselineMatch(context.baseline, *current, context.insertionAnchor, &*refreshed))
        return Resolution{std::move(*match), std::make_shared<const Target>(refreshed->withPersistentAccess())};
    log().debug(QStringLiteral("Refreshed capture source did not satisfy the insertion anchor ")
                + mismatchDescription(&*refreshed, *current, context.baseline, context.insertionAnchor));
    return std::nullopt;
}

void DictationEditCaptureV2Service::emitPreDriverNotArmedRow(const QString& reason, SessionID clientSessionId,
                                                             const std::optional<QString>& serverSessionId,
                                                             const std::optional<QString>& targetBundleId)
{
    const CaptureV2WitnessFactory& factory = m_dependencies.witnessFactory;
    const std::optional<QString> bundleId = targetBundleId ? targetBundleId : frontmostBundleId();
    oracle_core::CaptureRow row;
    row.header = factory.makeHeader(clientSessionId, serverSessionId, bundleId);
    row.outcome.lifecycleState = oracle_core::LifecycleState::notArmed;
    row.outcome.lifecycleReason = reason.toStdString();
    row.outcome.edited = false;
    row.outcome.changeCount = 0;
    std::optional<QString> owner = currentUserId();
    fdn::spawn(fdn::mainExecutor(),
               [outbox = m_dependencies.captureRowOutbox, row = std::move(row), owner = std::move(owner), reason,
                logger = m_dependencies.logger]() { return storeNotArmedRow(outbox, row, owner, reason, logger); });
}

void DictationEditCaptureV2Service::startWitnessedSession(const EditCaptureArmContext& context,
                                                          const ArmBaselineMatch& match, TargetRef insertionTarget,
                                                          int attempt)
{
    const CaptureV2WitnessFactory& factory = m_dependencies.witnessFactory;
    const std::uint64_t expectedHash = insertionTarget
        ? m_dependencies.insertionTargetIdentityProvider(*insertionTarget)
        : context.insertionBoundaryHash.value_or(0);
    const oracle_core::CaptureArmWitness witness = factory.makeWitness(match, context.insertionAnchor, insertionTarget,
                                                                       context.targetProcessIdentifier, expectedHash);
    const std::shared_ptr<CaptureV2TerminalRelay> relay = CaptureV2TerminalRelay::make();
    const oracle_core::CaptureHeader header = factory.makeHeader(context.clientSessionId, context.serverSessionId,
                                                                 context.capturedTargetBundleId);
    const std::optional<QString> owner = currentUserId();

    const Weak weak = weak_from_this();
    auto editPair = [weak, captureId = QString::fromStdString(header.captureId),
                     clientSessionId = QString::fromStdString(header.clientSessionId),
                     owner](const QString& baseline, const QString& edited, const std::optional<QString>& serverId) {
        const auto self = weak.lock();
        if (!self || !self->m_continuation)
            return;
        EditCapture capture;
        capture.baseline = baseline;
        capture.edited = edited;
        capture.serverSessionId = serverId;
        capture.pipeline = DictationEditCapturePipeline::v2;
        capture.captureId = captureId;
        capture.clientSessionId = clientSessionId;
        capture.ownerUserId = owner;
        self->m_continuation->yield(std::move(capture));
    };
    auto liveEdit =
        [weak, baseline = match.renderedBaseline, serverId = context.serverSessionId](const QString& region) {
        const auto self = weak.lock();
        if (!self || !self->m_liveContinuation)
            return;
        self->m_liveContinuation->yield(LiveEdit{baseline, region, serverId});
    };
    std::shared_ptr<DictationCaptureRowSink> sink = factory.makeSink(std::move(editPair), std::move(liveEdit),
                                                                     CaptureV2TerminalRelay::terminalHandler(relay));

    // A window the session cannot take is raised by the engine to its shortest.
    CaptureV2SessionContext sessionContext{
        header, m_dependencies.captureDriver,
        CaptureV2SessionContext::timeoutMsForWindow(context.captureWindowSeconds).value_or(0), sink};

    std::shared_ptr<CaptureV2Session> predecessor;
    for (auto it = m_sessions.rbegin(); it != m_sessions.rend(); ++it) {
        const auto& session = *it;
        if (!session->isFinished() && session->armOrder() < context.armOrder && session->targetProcessIdentifier()
            && context.targetProcessIdentifier && session->targetProcessIdentifier() == context.targetProcessIdentifier
            && session->targetBundleId() == context.capturedTargetBundleId
            && session->element().isSameElement(context.element)) {
            predecessor = session;
            break;
        }
    }

    const std::shared_ptr<CaptureV2Session> session = CaptureV2Session::make(
        insertionTarget ? insertionTarget->elementRef() : context.element, expectedHash,
        context.targetProcessIdentifier, context.capturedTargetBundleId, context.sequenceOrdinal, context.armOrder,
        std::move(sessionContext));
    relay->setSession(session);
    log().info(QStringLiteral("Session bookends resolved (recovery=") + recoveryLabel(attempt, match.usedNormalization)
               + QStringLiteral(", attempt=") + QString::number(attempt) + QLatin1Char(')'));
    session->setOnTerminated([weak, weakSession = std::weak_ptr<CaptureV2Session>(session)] {
        const auto self = weak.lock();
        const auto ended = weakSession.lock();
        if (self && ended)
            std::erase(self->m_sessions, ended);
        const std::size_t remaining = self ? self->m_sessions.size() : 0;
        (self ? self->log() : defaultLog())
            .debug(QStringLiteral("Session removed; remaining: ") + QString::number(remaining));
    });

    const auto closePredecessor = [&predecessor] {
        if (predecessor && !predecessor->isFinished()) {
            predecessor->captureV2().sink->retire();
            predecessor->markTerminated();
        }
    };
    if (session->start(witness, predecessor ? predecessor->captureV2Handle() : nullptr)) {
        closePredecessor();
        std::erase_if(m_sessions, [](const auto& active) { return active->isFinished(); });
        if (m_sessions.size() >= sessionCapacity) {
            const std::shared_ptr<CaptureV2Session> oldest = m_sessions.front();
            m_sessions.erase(m_sessions.begin());
            log().info("Watcher capacity reached; finalizing oldest session");
            oldest->finalize(oracle_core::FinalizeTrigger::capacityEvicted);
        }
        if (!session->isFinished())
            m_sessions.push_back(session);
    } else {
        closePredecessor();
        log().info(QStringLiteral("v2 witness arm rejected by driver — session closed after not_armed row"));
    }
    log().info(QStringLiteral("Witness arm resolved - active session count: ") + QString::number(m_sessions.size()));
}

void DictationEditCaptureV2Service::disarm()
{
    m_preparedSequenceObservations.clear();
    const auto pending = m_pendingArms;
    cancelPendingArms(pending, QStringLiteral("superseded_by_disarm"));
    if (m_sessions.empty())
        return;
    log().info(QStringLiteral("Disarming ") + QString::number(m_sessions.size())
               + QStringLiteral(" active session(s) silently"));
    const auto remaining = m_sessions;
    for (const auto& session : remaining)
        session->finalize(oracle_core::FinalizeTrigger::manual);
    m_sessions.clear();
}

void DictationEditCaptureV2Service::supersedeUnresolvedArms()
{
    m_preparedSequenceObservations.clear();
    const auto pending = m_pendingArms;
    cancelPendingArms(pending, QStringLiteral("superseded_by_unresolved_insertion"));
    const auto remaining = m_sessions;
    for (const auto& session : remaining)
        session->abort(oracle_core::AbortCause::unattributedRearm);
    m_sessions.clear();
}

void DictationEditCaptureV2Service::noteUnresolvedInsertion(std::optional<QString> serverSessionId,
                                                            std::optional<QString> targetBundleId,
                                                            SessionID clientSessionId,
                                                            EditCaptureInvalidationReason reason)
{
    CaptureV2SequenceObservation observation = CaptureV2SequenceObservation::unknownTarget();
    if (const auto prepared = m_preparedSequenceObservations.find(clientSessionId.rawValue);
        prepared != m_preparedSequenceObservations.end()) {
        observation = prepared->second;
        m_preparedSequenceObservations.erase(prepared);
    }
    if (m_dependencies.sequenceObservability)
        m_dependencies.sequenceObservability->record(observation, clientSessionId);
    cancelPendingArmsForTargetBundleId(targetBundleId, QStringLiteral("superseded_by_unresolved_insertion"));
    abortActiveSessions(targetBundleId, std::nullopt, std::nullopt);
    emitPreDriverNotArmedRow(fdn::rawValue(reason), clientSessionId, serverSessionId, targetBundleId);
}

} // namespace vorela
