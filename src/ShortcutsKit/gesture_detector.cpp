#include "ShortcutsKit/gesture_detector.h"

#include <QGuiApplication>
#include <QStyleHints>
#include <QUuid>

#include <algorithm>
#include <chrono>

namespace ShortcutsKit {

GestureThresholds GestureThresholds::fromDoubleClickInterval(double seconds)
{
    return {std::clamp(seconds, 0.2, 0.45), 0.4};
}

GestureThresholds GestureThresholds::system()
{
    // Qt's own default when no GUI application runs.
    double seconds = 0.4;
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        seconds = QGuiApplication::styleHints()->mouseDoubleClickInterval() / 1000.0;
    return fromDoubleClickInterval(seconds);
}

namespace {

// Seconds from `from` to `to`; none when either is unusable.
std::optional<double> secondsBetween(const QDateTime& from, const QDateTime& to)
{
    if (!from.isValid() || !to.isValid())
        return std::nullopt;
    return double(from.msecsTo(to)) / 1000.0;
}

ShortcutEventMetadata pressMetadata(const RawKeyEvent& report)
{
    ShortcutEventMetadata metadata;
    metadata.keyCode = report.keyCode;
    metadata.modifiers = report.modifiers;
    metadata.tapCount = 1;
    metadata.isRepeat = report.isRepeat;
    metadata.sourceApplication = report.sourceApplication;
    metadata.isDoubledModifier = false;
    metadata.observedRawFlags = report.observedRawFlags;
    return metadata;
}

ShortcutEventMetadata doubleTapMetadata(const RawKeyEvent& report, bool isDoubledModifier)
{
    ShortcutEventMetadata metadata;
    metadata.keyCode = report.keyCode;
    metadata.modifiers = report.modifiers;
    metadata.tapCount = 2;
    metadata.isRepeat = false;
    metadata.sourceApplication = report.sourceApplication;
    metadata.isDoubledModifier = isDoubledModifier;
    metadata.observedRawFlags = report.observedRawFlags;
    return metadata;
}

fdn::Duration toDuration(double seconds)
{
    return std::chrono::duration_cast<fdn::Duration>(std::chrono::duration<double>(std::max(seconds, 0.0)));
}

QCoro::Task<void> sleepQuietly(fdn::Clock& clock, fdn::Duration duration, std::stop_token token)
{
    try {
        co_await clock.sleep(duration, token);
    } catch (const fdn::CancellationError&) {
    }
}

} // namespace

ShortcutGestureDetector::ShortcutGestureDetector(GestureThresholds thresholds,
                                                 std::shared_ptr<ShortcutLogging> shortcutLogger,
                                                 fdn::Executor& executor, fdn::Clock& clock)
    : fdn::Actor(executor)
    , m_thresholds(thresholds)
    , m_shortcutLogger(std::move(shortcutLogger))
    , m_clock(clock)
{
}

ShortcutGestureDetector::~ShortcutGestureDetector()
{
    for (const auto& task : std::as_const(m_tapTimeoutTasks))
        task.cancel();
}

QCoro::Task<void> ShortcutGestureDetector::handleKeyDown(RawKeyEvent report)
{
    auto work = [this, report = std::move(report)] { handleKeyDownIsolated(report); };
    return isolated(std::move(work));
}

QCoro::Task<void> ShortcutGestureDetector::handleKeyUp(RawKeyEvent report)
{
    auto work = [this, report = std::move(report)] { handleKeyUpIsolated(report); };
    return isolated(std::move(work));
}

QCoro::Task<void> ShortcutGestureDetector::cancelPendingDoubleTap(ShortcutIdentifier shortcut)
{
    auto work = [this, shortcut = std::move(shortcut)] { cancelPendingDoubleTapIsolated(shortcut); };
    return isolated(std::move(work));
}

QCoro::Task<void> ShortcutGestureDetector::reset()
{
    auto work = [this] { resetIsolated(); };
    return isolated(std::move(work));
}

QCoro::Task<void> ShortcutGestureDetector::resetToIdle(std::vector<QString> shortcutIDs)
{
    auto work = [this, shortcutIDs = std::move(shortcutIDs)] { resetToIdleIsolated(shortcutIDs); };
    return isolated(std::move(work));
}

QCoro::Task<void> ShortcutGestureDetector::updateThresholds(GestureThresholds thresholds)
{
    auto work = [this, thresholds] { m_thresholds = thresholds; };
    return isolated(std::move(work));
}

GestureState ShortcutGestureDetector::state(const QString& shortcutID) const
{
    assertIsolated();
    return m_states.value(shortcutID, GestureIdle{});
}

void ShortcutGestureDetector::emitEvent(const ShortcutIdentifier& shortcut, ShortcutAction action,
                                        ShortcutDeliverySource source, QDateTime timestamp, QDateTime originTimestamp,
                                        std::optional<std::uint64_t> eventTimestampNs, ShortcutEventMetadata metadata)
{
    m_broadcaster.yield(ShortcutEvent(QUuid::createUuid(), shortcut, action, source, std::move(timestamp),
                                      std::move(originTimestamp), eventTimestampNs, std::move(metadata)));
}

void ShortcutGestureDetector::cancelTimeout(const QString& shortcutID)
{
    const auto task = m_tapTimeoutTasks.take(shortcutID);
    task.cancel();
}

void ShortcutGestureDetector::handleKeyDownIsolated(const RawKeyEvent& report)
{
    assertIsolated();
    if (report.isDoubledModifier) {
        emitEvent(report.shortcut, ShortcutAction::doubleTap(), report.deliverySource, report.timestamp,
                  report.timestamp, report.eventTimestampNs, doubleTapMetadata(report, true));
        return;
    }
    const QString& id = report.shortcut.id;
    const GestureState current = state(id);
    cancelTimeout(id);
    ShortcutEventMetadata metadata = pressMetadata(report);

    if (std::holds_alternative<GestureHolding>(current))
        return; // a second key-down of a held key, such as a repeat
    if (const auto* waiting = std::get_if<GestureWaitingForDoubleTap>(&current)) {
        const auto elapsed = secondsBetween(waiting->firstTapTime, report.timestamp);
        if (elapsed && *elapsed <= m_thresholds.doubleTapInterval) {
            emitEvent(report.shortcut, ShortcutAction::doubleTap(), report.deliverySource, m_clock.wallNow(),
                      waiting->originTimestamp, report.eventTimestampNs, doubleTapMetadata(report, false));
        }
    }
    emitEvent(report.shortcut, ShortcutAction::holdStarted(), report.deliverySource, report.timestamp, report.timestamp,
              report.eventTimestampNs, metadata);
    m_states.insert(id, GestureHolding{report.timestamp, report.deliverySource, std::move(metadata)});
}

void ShortcutGestureDetector::handleKeyUpIsolated(const RawKeyEvent& report)
{
    assertIsolated();
    if (report.isDoubledModifier)
        return;
    const QString& id = report.shortcut.id;
    const GestureState current = state(id);
    if (std::holds_alternative<GestureIdle>(current)) {
        if (m_shortcutLogger)
            m_shortcutLogger->record(ShortcutDiagnosticEvent::orphanKeyUp());
        return;
    }
    const auto* holding = std::get_if<GestureHolding>(&current);
    if (!holding)
        return; // waiting for a double tap: the release of a press that never reached us

    const auto duration = secondsBetween(holding->startTime, report.timestamp);
    if (duration && *duration > kAnomalousHoldSeconds && m_shortcutLogger)
        m_shortcutLogger->record(ShortcutDiagnosticEvent::incident(ShortcutDiagnosticIncident::anomalousHoldDuration));

    // An unusable duration still ends the hold; it reports zero.
    const double reported = duration.value_or(0);
    ShortcutEventMetadata ended = holding->metadata;
    ended.pressDuration = reported;
    ended.isRepeat = false;
    if (report.observedRawFlags)
        ended.observedRawFlags = report.observedRawFlags;
    ended.concurrentlyHeldKeyCodes = report.concurrentlyHeldKeyCodes;
    emitEvent(report.shortcut, ShortcutAction::holdEnded(reported), holding->deliverySource, report.timestamp,
              holding->startTime, report.eventTimestampNs, std::move(ended));

    if (duration && *duration < m_thresholds.holdThreshold) {
        emitEvent(report.shortcut, ShortcutAction::tap(), holding->deliverySource, report.timestamp, holding->startTime,
                  report.eventTimestampNs, holding->metadata);
        m_states.insert(id, GestureWaitingForDoubleTap{report.timestamp, holding->startTime, holding->metadata});
        scheduleTapTimeout(report.shortcut);
    } else {
        m_states.insert(id, GestureIdle{});
    }
}

void ShortcutGestureDetector::cancelPendingDoubleTapIsolated(const ShortcutIdentifier& shortcut)
{
    assertIsolated();
    if (!std::holds_alternative<GestureWaitingForDoubleTap>(state(shortcut.id)))
        return;
    cancelTimeout(shortcut.id);
    m_states.insert(shortcut.id, GestureIdle{});
}

void ShortcutGestureDetector::resetIsolated()
{
    assertIsolated();
    for (const auto& task : std::as_const(m_tapTimeoutTasks))
        task.cancel();
    m_tapTimeoutTasks.clear();
    m_states.clear();
}

void ShortcutGestureDetector::resetToIdleIsolated(const std::vector<QString>& shortcutIDs)
{
    assertIsolated();
    for (const QString& id : shortcutIDs) {
        cancelTimeout(id);
        m_states.insert(id, GestureIdle{});
    }
}

void ShortcutGestureDetector::scheduleTapTimeout(const ShortcutIdentifier& shortcut)
{
    cancelTimeout(shortcut.id);
    const fdn::Duration interval = toDuration(m_thresholds.doubleTapInterval);
    fdn::Clock* clock = &m_clock;
    const QString id = shortcut.id;
    // The detector cancels its tasks when it goes, and a cancelled task touches nothing.
    auto body = [this, clock, interval, id](std::stop_token token) -> QCoro::Task<void> {
        co_await sleepQuietly(*clock, interval, token);
        if (token.stop_requested())
            co_return;
        tapTimeoutFired(id);
    };
    m_tapTimeoutTasks.insert(id, fdn::spawn(executor(), std::move(body)));
}

void ShortcutGestureDetector::tapTimeoutFired(const QString& shortcutID)
{
    if (std::holds_alternative<GestureWaitingForDoubleTap>(state(shortcutID)))
        m_states.insert(shortcutID, GestureIdle{});
}

} // namespace ShortcutsKit
