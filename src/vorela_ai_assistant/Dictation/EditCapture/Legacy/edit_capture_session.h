#pragma once
// One watched insertion of the legacy capture pipeline: the text around the dictated span (the
// bookends) fixed at arm time, every new field value turned into the span as the user edited it
// (a live edit), and at the end at most one edit capture when the span changed. It only reacts
// to the observer's observations, and ends on an unreadable field, broken bookends, this program
// in front, 60 s after its creation, or when the service finalizes or disarms it. Main thread.

#include "Dictation/EditCapture/Legacy/dictation_field_observer.h"
#include "Dictation/EditCapture/Observability/dictation_edit_capture_observability.h"

#include "Foundation/clock.h"
#include "Foundation/log.h"
#include "Foundation/stream.h"
#include "Foundation/task.h"

#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace vorela {

// The terminal result of a session: the dictated text and the span as the user left it.
struct LegacyEditCapture
{
    QString baseline;
    QString edited;
    std::optional<QString> serverSessionId{};
    friend bool operator==(const LegacyEditCapture&, const LegacyEditCapture&) = default;
};

// Every observed change of the span.
struct LegacyLiveEdit
{
    QString baseline;
    QString edited;
    std::optional<QString> serverSessionId{};
    friend bool operator==(const LegacyLiveEdit&, const LegacyLiveEdit&) = default;
};

// The service's logger, shared by its sessions.
const fdn::Logger& legacyEditCaptureLog();

class EditCaptureSession final : public std::enable_shared_from_this<EditCaptureSession>
{
public:
    struct Parts
    {
        std::int32_t targetProcessIdentifier = 0;
        QString baseline;
        QString beforeContents;
        QString afterContents;
        std::optional<QString> serverSessionId;
        std::shared_ptr<DictationFieldObserving> observer;
        std::function<bool()> frontmostIsOwnProcessProvider;
        QUuid cycleID;
        std::shared_ptr<DictationEditCaptureObservability> observability;
        std::function<void(LegacyLiveEdit)> onLiveEdit;
        // The only field whose values are accepted; adopted from the first observation when empty.
        std::optional<DictationEditCaptureFieldIdentity> armedFieldIdentity;
        std::shared_ptr<const fdn::Logger> logger;
        // The safety time-out runs on it; it must outlive the session.
        fdn::Clock* clock = &fdn::defaultClock();
    };

    static std::shared_ptr<EditCaptureSession> create(Parts parts);
    ~EditCaptureSession();
    EditCaptureSession(const EditCaptureSession&) = delete;
    EditCaptureSession& operator=(const EditCaptureSession&) = delete;

    std::int32_t targetProcessIdentifier() const { return m_parts.targetProcessIdentifier; }
    const QUuid& cycleID() const { return m_parts.cycleID; }
    DictationFieldObserving& observer() const { return *m_parts.observer; }
    const QString& lastSnapshot() const { return m_lastSnapshot; }
    bool isFinished() const { return m_isFinished; }

    // Hands the one reader (the service's forwarding task) the capture stream.
    fdn::AsyncStream<LegacyEditCapture> captures();
    void startObserving();
    void startSafetyTimeout();
    void handle(const DictationFieldObservation& observation);
    // Emits when the span changed, then stops; nothing once finished.
    void finish();
    // Ends without emitting; idempotent.
    void stop();

private:
    explicit EditCaptureSession(Parts parts);
    void emitIfChanged();
    const fdn::Logger& log() const { return *m_parts.logger; }

    Parts m_parts;
    fdn::AsyncStream<LegacyEditCapture> m_captures;
    fdn::StreamContinuation<LegacyEditCapture> m_continuation;
    QString m_lastSnapshot;
    std::optional<fdn::TaskHandle<void>> m_observationTask;
    std::optional<fdn::TaskHandle<void>> m_timeoutTask;
    bool m_isFinished = false;
};

// Character counts (extended grapheme clusters), as the session's log lines give them.
long characterCount(const QString& text);

} // namespace vorela
