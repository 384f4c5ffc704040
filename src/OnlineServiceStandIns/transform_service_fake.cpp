#include "OnlineServiceStandIns/transform_service_fake.h"

#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonDocument>
#include <QTimer>

#include <deque>
#include <mutex>
#include <utility>

namespace Platform::ServiceFakes {

struct TransformServiceFake::State
{
    mutable std::mutex mutex;
    std::deque<Answer> queue;
    Answer fallback = rewrite(QStringLiteral("Polished text."), QStringLiteral("changed"));
    // Answers in progress or never sent, with their timers; released with the stand-in.
    std::vector<std::pair<std::shared_ptr<QHttpServerResponder>, std::shared_ptr<QTimer>>> held;
};

namespace {

void writeHead(QHttpServerResponder& responder, const TransformServiceFake::Answer& answer)
{
    responder.writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(answer.status));
    responder.writeHeader("Content-Type", "application/json");
    responder.writeHeader("Content-Length", QByteArray::number(answer.body.size()));
    for (const auto& [name, value] : answer.headers)
        responder.writeHeader(name, value);
}

} // namespace

TransformServiceFake::TransformServiceFake() : m_state(std::make_shared<State>())
{
    std::weak_ptr<State> weak = m_state;
    server().route(QStringLiteral("/transform"), QHttpServerRequest::Method::Post,
                   [this, weak](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
        record(request);
        const auto state = weak.lock();
        if (!state)
            return;
        Answer answer;
        {
            std::lock_guard lock(state->mutex);
            if (state->queue.empty()) {
                answer = state->fallback;
            } else {
                answer = std::move(state->queue.front());
                state->queue.pop_front();
            }
        }
        if (!answer.hang && answer.chunkInterval.count() <= 0) {
            writeHead(responder, answer);
            responder.writeBody(answer.body);
            return;
        }
        auto held = std::make_shared<QHttpServerResponder>(std::move(responder));
        auto timer = std::make_shared<QTimer>();
        if (!answer.hang) {
            writeHead(*held, answer);
            auto sent = std::make_shared<qsizetype>(0);
            QTimer* raw = timer.get();
            QObject::connect(raw, &QTimer::timeout, [held, answer, sent, raw] {
                const QByteArray piece = answer.body.mid(*sent, answer.chunkBytes);
                *sent += piece.size();
                held->writeBody(piece);
                if (*sent >= answer.body.size())
                    raw->stop();
            });
            timer->start(answer.chunkInterval);
        }
        std::lock_guard lock(state->mutex);
        state->held.emplace_back(held, timer);
    });
    server().route(QStringLiteral("/transform-moved"), [this](const QHttpServerRequest& request) {
        record(request);
        return QByteArray(R"({"text":"From the redirect target."})");
    });
}

TransformServiceFake::~TransformServiceFake() = default;

void TransformServiceFake::enqueue(Answer answer)
{
    std::lock_guard lock(m_state->mutex);
    m_state->queue.push_back(std::move(answer));
}

void TransformServiceFake::setFallback(Answer answer)
{
    std::lock_guard lock(m_state->mutex);
    m_state->fallback = std::move(answer);
}

std::vector<QJsonObject> TransformServiceFake::requestBodies() const
{
    std::vector<QJsonObject> bodies;
    for (const RecordedRequest& request : requests()) {
        if (request.path == QLatin1String("/transform"))
            bodies.push_back(QJsonDocument::fromJson(request.body).object());
    }
    return bodies;
}

TransformServiceFake::Answer TransformServiceFake::rewrite(const QString& text, std::optional<QString> verdict,
                                                           std::optional<QString> title)
{
    QJsonObject object{{QStringLiteral("text"), text}};
    if (verdict)
        object.insert(QStringLiteral("verdict"), *verdict);
    if (title)
        object.insert(QStringLiteral("title"), *title);
    Answer answer;
    answer.body = QJsonDocument(object).toJson(QJsonDocument::Compact);
    return answer;
}

TransformServiceFake::Answer TransformServiceFake::status(int status, std::optional<QByteArray> retryAfter)
{
    Answer answer;
    answer.status = status;
    answer.body = R"({"detail":"stand-in failure"})";
    if (retryAfter)
        answer.headers.append(qMakePair(QByteArray("Retry-After"), *retryAfter));
    return answer;
}

TransformServiceFake::Answer TransformServiceFake::body(QByteArray body)
{
    Answer answer;
    answer.body = std::move(body);
    return answer;
}

TransformServiceFake::Answer TransformServiceFake::redirect(int status)
{
    Answer answer;
    answer.status = status;
    answer.headers.append(qMakePair(QByteArray("Location"), QByteArray("/transform-moved")));
    return answer;
}

} // namespace Platform::ServiceFakes
