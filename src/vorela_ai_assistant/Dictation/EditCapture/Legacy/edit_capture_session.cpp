#include "Dictation/EditCapture/Legacy/edit_capture_session.h"

#include "Dictation/EditCapture/Baseline/canonical_text.h"

#include "Foundation/clock.h"
#include "Foundation/errors.h"
#include "Foundation/follow.h"
#include "Foundation/user_perceived_characters.h"

#include <chrono>

namespace vorela {

using AccessibilityKit::DictationAXFieldValueUnavailability;

const fdn::Logger& legacyEditCaptureLog()
{
    static const fdn::Logger* const logger = new fdn::Logger(
        QStringLiteral("com.vorela.ai-assistant.LegacyEditCaptureService"));
    return *logger;
}

long characterCount(const QString& text)
{
    return fdn::userPerceivedCharacterCount(text);
}

namespace {

// The span between the bookends, when the value still starts with the one and ends with the
// other; the two may overlap in a short value, which leaves an empty span.
std::optional<QString> editedSpan(const QString& value, const QString& before, const QString& after)
{
    const std::vector<qsizetype> bounds = characterBoundaries(value);
    const std::size_t count = bounds.size() - 1;
    const std::size_t beforeCount = std::size_t(characterCount(before));
    const std::size_t afterCount = std::size_t(characterCount(after));
    if (beforeCount > count || afterCount > count)
        return std::nullopt;
    if (!canonicallyEqual(value.left(bounds[beforeCount]), before)
        || !canonicallyEqual(value.mid(bounds[count - afterCount]), after))
        return std::nullopt;
    if (count - beforeCount < afterCount)
        return QString();
    return slice(value, bounds[beforeCount], bounds[count - afterCount]);
}

} // namespace

std::shared_ptr<EditCaptureSession> EditCaptureSession::create(Parts parts)
{
    if (!parts.logger)
        parts.logger = std::shared_ptr<const fdn::Logger>(&legacyEditCaptureLog(), [](const fdn::Logger*) {});
    return std::shared_ptr<EditCaptureSession>(new EditCaptureSession(std::move(parts)));
}

EditCaptureSession::EditCaptureSession(Parts parts) : m_parts(std::move(parts)), m_lastSnapshot(m_parts.baseline)
{
    auto [stream, continuation] = fdn::makeStream<LegacyEditCapture>();
    m_captures = std::move(stream);
    m_continuation = std::move(continuation);
}

EditCaptureSession::~EditCaptureSession()
{
    if (m_observationTask)
        m_observationTask->cancel();
    if (m_timeoutTask)
        m_timeoutTask->cancel();
}

fdn::AsyncStream<LegacyEditCapture> EditCaptureSession::captures()
{
    return std::move(m_captures);
}

void EditCaptureSession::startObserving()
{
    std::weak_ptr<EditCaptureSession> weak = weak_from_this();
    m_observationTask = fdn::followWhileAlive(weak, m_parts.observer->observations(),
                                              [](EditCaptureSession& self, const auto& observation) {
        self.handle(observation);
    });
}

void EditCaptureSession::startSafetyTimeout()
{
    std::weak_ptr<EditCaptureSession> weak = weak_from_this();
    m_timeoutTask = fdn::spawn([weak, clock = m_parts.clock](std::stop_token token) -> QCoro::Task<void> {
        try {
            co_await clock->sleepContinuous(std::chrono::seconds(60), token);
        } catch (const fdn::CancellationError&) {
            co_return;
        }
        const auto self = weak.lock();
        if (!self || token.stop_requested())
            co_return;
        self->log().info("Session stopped: 60s safety timeout reached");
        self->finish();
    });
}

void EditCaptureSession::handle(const DictationFieldObservation& observation)
{
    if (m_isFinished) {
        if (m_parts.observability)
            m_parts.observability->record(DictationEditCaptureEventKind::lateObservationDiscarded, m_parts.cycleID,
                                          {{TelemetryAttributeKey("reason"), "superseded_or_stopped"}});
        return;
    }
    if (m_parts.frontmostIsOwnProcessProvider && m_parts.frontmostIsOwnProcessProvider()) {
        log().info("Session stopped: Vorela became frontmost");
        finish();
        return;
    }
    if (const auto reason = observation.value.unavailability()) {
        if (*reason == DictationAXFieldValueUnavailability::noFocusedField) {
            log().info("Session paused: the armed field lost focus; awaiting refocus");
            return;
        }
        log().info(QStringLiteral("Session stopped: focused field value unavailable (%1)")
                       .arg(AccessibilityKit::rawValue(*reason)));
        finish();
        return;
    }
    const QString value = observation.value.text().value_or(QString());
    if (observation.fieldIdentity) {
        if (!m_parts.armedFieldIdentity) {
            m_parts.armedFieldIdentity = observation.fieldIdentity;
        } else if (*m_parts.armedFieldIdentity != *observation.fieldIdentity) {
            log().info("Ignoring a value observed on a field the dictation was not written into");
            return;
        }
    }
    if (!observation.isExternalWrite) {
        log().debug("Ignoring our own write echo");
        return;
    }
    const auto span = editedSpan(value, m_parts.beforeContents, m_parts.afterContents);
    if (!span) {
        log().info("Session stopped: bookends violated");
        finish();
        return;
    }
    if (canonicallyEqual(*span, m_lastSnapshot))
        return;
    m_lastSnapshot = *span;
    log().debug(QString::asprintf("Snapshot updated (%ld chars)", characterCount(m_lastSnapshot)));
    if (m_parts.observability)
        m_parts.observability->record(DictationEditCaptureEventKind::editObserved, m_parts.cycleID, {});
    if (m_parts.onLiveEdit)
        m_parts.onLiveEdit(LegacyLiveEdit{m_parts.baseline, m_lastSnapshot, m_parts.serverSessionId});
}

void EditCaptureSession::finish()
{
    if (m_isFinished)
        return;
    emitIfChanged();
    stop();
}

void EditCaptureSession::emitIfChanged()
{
    if (canonicallyEqual(m_lastSnapshot, m_parts.baseline)) {
        log().debug("Skipping emit - no change from baseline");
        return;
    }
    m_continuation.yield(LegacyEditCapture{m_parts.baseline, m_lastSnapshot, m_parts.serverSessionId});
    log().info(QString::asprintf("Emitted edit capture (baseline=%ld chars, edited=%ld chars)",
                                 characterCount(m_parts.baseline), characterCount(m_lastSnapshot)));
}

void EditCaptureSession::stop()
{
    if (m_isFinished)
        return;
    m_isFinished = true;
    if (m_observationTask)
        m_observationTask->cancel();
    m_parts.observer->stopObserving();
    if (m_timeoutTask)
        m_timeoutTask->cancel();
    m_continuation.finish();
}

} // namespace vorela
