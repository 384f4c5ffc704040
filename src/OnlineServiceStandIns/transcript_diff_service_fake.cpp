#include "OnlineServiceStandIns/transcript_diff_service_fake.h"

#include "OnlineServiceStandIns/request_bodies_p.h"

#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <mutex>
#include <utility>
#include <vector>

namespace Platform::ServiceFakes {

struct TranscriptDiffServiceFake::State
{
    mutable std::mutex mutex;
    Mode mode = Mode::answer;
    int status = 500;
    QJsonArray suggestions;
    std::chrono::milliseconds delay{0};
    QStringList captureIds;
    // Answers held back (delayed or never sent) with their timers; released with the stand-in.
    std::vector<std::pair<std::shared_ptr<QHttpServerResponder>, std::shared_ptr<QTimer>>> held;
};

namespace {

struct Answer
{
    int status = 200;
    QByteArray body;
};

void send(QHttpServerResponder& responder, const Answer& answer)
{
    responder.write(answer.body, "application/json", static_cast<QHttpServerResponder::StatusCode>(answer.status));
}

} // namespace

TranscriptDiffServiceFake::TranscriptDiffServiceFake() : m_state(std::make_shared<State>())
{
    std::weak_ptr<State> weak = m_state;
    server().route(QStringLiteral("/analyze-transcript-diff"), QHttpServerRequest::Method::Post,
                   [this, weak](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
        record(request);
        const auto state = weak.lock();
        if (!state)
            return;
        const std::optional<QString> captureId = captureIdOf(request.body());
        Answer answer;
        Mode mode;
        std::chrono::milliseconds delay;
        {
            std::lock_guard lock(state->mutex);
            if (captureId)
                state->captureIds.append(*captureId);
            mode = state->mode;
            delay = state->delay;
            switch (mode) {
            case Mode::answer: {
                const QJsonObject object{{QStringLiteral("suggestions"), state->suggestions},
                                         {QStringLiteral("total_edits"), state->suggestions.size()},
                                         {QStringLiteral("suggested_mappings"), state->suggestions.size()},
                                         {QStringLiteral("processing_time_ms"), 12}};
                answer.body = QJsonDocument(object).toJson(QJsonDocument::Compact);
                break;
            }
            case Mode::status:
                answer.status = state->status;
                answer.body = R"({"detail":"stand-in failure"})";
                break;
            case Mode::garbage:
                answer.body = "<html>not the service</html>";
                break;
            case Mode::hang:
                break;
            }
        }
        if (mode != Mode::hang && delay.count() == 0) {
            send(responder, answer);
            return;
        }
        auto held = std::make_shared<QHttpServerResponder>(std::move(responder));
        auto timer = std::make_shared<QTimer>();
        timer->setSingleShot(true);
        if (mode != Mode::hang) {
            QObject::connect(timer.get(), &QTimer::timeout, [held, answer] { send(*held, answer); });
            timer->start(delay);
        }
        std::lock_guard lock(state->mutex);
        state->held.emplace_back(held, timer);
    });
}

TranscriptDiffServiceFake::~TranscriptDiffServiceFake() = default;

void TranscriptDiffServiceFake::setMode(Mode mode)
{
    std::lock_guard lock(m_state->mutex);
    m_state->mode = mode;
}

void TranscriptDiffServiceFake::setStatus(int status)
{
    std::lock_guard lock(m_state->mutex);
    m_state->mode = Mode::status;
    m_state->status = status;
}

void TranscriptDiffServiceFake::setSuggestions(QJsonArray suggestions)
{
    std::lock_guard lock(m_state->mutex);
    m_state->suggestions = std::move(suggestions);
}

void TranscriptDiffServiceFake::setDelay(std::chrono::milliseconds delay)
{
    std::lock_guard lock(m_state->mutex);
    m_state->delay = delay;
}

QStringList TranscriptDiffServiceFake::captureIds() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->captureIds;
}

QJsonObject TranscriptDiffServiceFake::suggestion(const QString& phrase, const QString& mapping, double confidence,
                                                  const QString& editType)
{
    return QJsonObject{{QStringLiteral("phrase"), phrase},
                       {QStringLiteral("mapping"), mapping},
                       {QStringLiteral("confidence"), confidence},
                       {QStringLiteral("edit_type"), editType},
                       {QStringLiteral("entity_label"), QJsonValue::Null},
                       {QStringLiteral("reasoning"), QJsonArray{QStringLiteral("stand-in")}}};
}

} // namespace Platform::ServiceFakes
