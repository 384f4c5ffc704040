#pragma once
// Stand-ins for the legacy pipeline's tests: an observer the test feeds by hand, a log that keeps
// every line, and the telemetry that keeps every event.

#include "Dictation/EditCapture/Legacy/dictation_field_observer.h"
#include "Dictation/EditCapture/Observability/dictation_edit_capture_observability.h"

#include "Telemetry/Service/testing/recording_telemetry.h"

#include "Foundation/log.h"
#include "Foundation/testing/stream_reading.h"

#include <QStringList>

#include <memory>
#include <vector>
#include <mutex>

namespace vorela::testing {

using fdn::testing::drain;

class HandFedFieldObserver final : public DictationFieldObserving
{
public:
    HandFedFieldObserver()
    {
        auto [stream, continuation] = fdn::makeStream<DictationFieldObservation>();
        m_stream = std::move(stream);
        m_continuation = std::move(continuation);
    }
    fdn::AsyncStream<DictationFieldObservation> observations() override { return std::move(m_stream); }
    QCoro::Task<void> startObserving() override
    {
        ++starts;
        co_return;
    }
    void stopObserving() override
    {
        ++stops;
        m_continuation.finish();
    }
    // As the session's observer: the text of an outside edit on `identity`'s field.
    void deliver(DictationFieldObservation observation) { m_continuation.yield(std::move(observation)); }
    void deliverText(QString text, std::optional<DictationEditCaptureFieldIdentity> identity = std::nullopt,
                     bool external = true)
    {
        deliver({AccessibilityKit::DictationAXFieldValue::value(std::move(text)), external, identity});
    }

    int starts = 0;
    int stops = 0;

private:
    fdn::AsyncStream<DictationFieldObservation> m_stream;
    fdn::StreamContinuation<DictationFieldObservation> m_continuation;
};

class KeptLines final : public fdn::LogHandler
{
public:
    explicit KeptLines(std::shared_ptr<QStringList> lines)
        : fdn::LogHandler(fdn::LogLevel::trace)
        , m_lines(std::move(lines))
    {
    }
    void log(fdn::LogLevel, const QString& message, const fdn::LogMetadata&, const QString&, const char*, const char*,
             int) override
    {
        m_lines->push_back(message);
    }

private:
    std::shared_ptr<QStringList> m_lines;
};

struct KeptLog
{
    std::shared_ptr<QStringList> lines = std::make_shared<QStringList>();
    std::shared_ptr<const fdn::Logger> logger = std::make_shared<fdn::Logger>(
        QStringLiteral("com.vorela.ai-assistant.LegacyEditCaptureService"), std::make_shared<KeptLines>(lines));
};

struct KeptEvents
{
    std::shared_ptr<RecordingTelemetry> telemetry = std::make_shared<RecordingTelemetry>();
    std::shared_ptr<DictationEditCaptureObservability> observability =
        std::make_shared<AppDictationEditCaptureObservabilityService>(
            std::make_shared<DefaultAppObservability>(telemetry));

    // The step names, in order.
    QStringList messages() const
    {
        QStringList names;
        for (const auto& event : telemetry->events)
            names.push_back(event.attributes().at(TelemetryAttributeKey("message")).description());
        return names;
    }
    TelemetryValue attribute(std::size_t index, const char* key) const
    {
        const auto& attributes = telemetry->events.at(index).attributes();
        const auto found = attributes.find(TelemetryAttributeKey(QString::fromLatin1(key)));
        return found == attributes.end() ? TelemetryValue(QStringLiteral("<absent>")) : found->second;
    }
};

} // namespace vorela::testing
