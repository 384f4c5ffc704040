#pragma once
// Loopback stand-in of the transcript-diff analysis service: "POST /analyze-transcript-diff" in
// the service's JSON. It answers the suggestions a test sets, and on demand a status, a body that
// is not the service's answer, a delay or no answer at all; it keeps the capture ids it was sent.

#include "OnlineServiceStandIns/loopback_service.h"

#include <QJsonArray>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>

namespace Platform::ServiceFakes {

class TranscriptDiffServiceFake final : public LoopbackService
{
public:
    enum class Mode {
        answer, // 200 with the set suggestions
        status, // the set status with a JSON error body
        garbage, // 200 with a body that is not JSON
        hang, // takes the request and never answers
    };

    TranscriptDiffServiceFake();
    ~TranscriptDiffServiceFake() override;

    void setMode(Mode mode);
    void setStatus(int status);
    // The suggestions of a 200 answer, each an object of the service's keys.
    void setSuggestions(QJsonArray suggestions);
    // Every answer waits this long first.
    void setDelay(std::chrono::milliseconds delay);

    // The "capture_id" of every request that carried one, in arrival order.
    QStringList captureIds() const;

    // One suggestion in the service's form.
    static QJsonObject suggestion(const QString& phrase, const QString& mapping, double confidence,
                                  const QString& editType = QStringLiteral("name_correction"));

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace Platform::ServiceFakes
