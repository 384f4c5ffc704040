#include "Screenshot/vision_ocr_service.h"

#include "LoggingSupport/logging_bootstrap.h"

#include "Foundation/oneshot.h"
#include "Foundation/serial_queue.h"

#include <QRegularExpression>

#include <algorithm>

namespace vorela::screenshot {

namespace {

using Clock = std::chrono::steady_clock;
using Platform::TextRecognition::RecognitionOutcome;
using Platform::TextRecognition::RecognizedLine;

TelemetryAttributeKey key(const char* name)
{
    return TelemetryAttributeKey(name);
}

VisionOCRRequestResult failedResult(QString reason, std::optional<QString> errorType)
{
    VisionOCRRequestResult result;
    result.failureReason = std::move(reason);
    result.errorType = std::move(errorType);
    return result;
}

const ObservabilityEventSpec& completedSpec()
{
    static const ObservabilityEventSpec spec{TelemetryEventName("ocr.completed"), TelemetrySeverity::info,
                                             TelemetryRoute::cloudSignal, TelemetryPrivacyClass::operational,
                                             TelemetryCardinality::medium};
    return spec;
}

const ObservabilityEventSpec& failedSpec()
{
    static const ObservabilityEventSpec spec{TelemetryEventName("ocr.failed"), TelemetrySeverity::warning,
                                             TelemetryRoute::cloudSignal, TelemetryPrivacyClass::operational,
                                             TelemetryCardinality::medium};
    return spec;
}

} // namespace

VisionOCRRequestPerformer::VisionOCRRequestPerformer(Platform::TextRecognition::RecognitionLimits limits,
                                                     EngineIdleRelease idleRelease)
    : m_recognizer(limits)
    , m_idle(idleRelease, [this] { m_recognizer.release(); })
{
}

void VisionOCRRequestPerformer::releaseWhenIdle()
{
    fdn::Executor* queue = fdn::Executor::current();
    if (queue && m_recognizer.isWarm())
        m_idle.used(*queue, weak_from_this());
}

VisionOCRRequestResult VisionOCRRequestPerformer::perform(const QImage& bitmap)
{
    auto outcome = m_recognizer.recognize(bitmap, bitmap.devicePixelRatio());
    releaseWhenIdle();
    switch (outcome.status) {
    case RecognitionOutcome::Status::failed:
        return failedResult(QStringLiteral("request_failed"), outcome.errorType);
    case RecognitionOutcome::Status::noResults:
        return failedResult(QStringLiteral("missing_observations"), std::nullopt);
    case RecognitionOutcome::Status::recognized:
        break;
    }
    return resultFromLines(std::move(outcome.lines));
}

void VisionOCRRequestPerformer::prepare()
{
    m_recognizer.warmUp();
    releaseWhenIdle();
}

QString composeText(const std::vector<TextObservation>& observations)
{
    std::vector<const TextObservation*> sorted;
    sorted.reserve(observations.size());
    double rightEdge = 0;
    bool first = true;
    for (const auto& o : observations) {
        sorted.push_back(&o);
        rightEdge = first ? o.boundingBox.right() : std::max(rightEdge, o.boundingBox.right());
        first = false;
    }
    std::stable_sort(sorted.begin(), sorted.end(), [](const TextObservation* a, const TextObservation* b) {
        return a->boundingBox.center().y() > b->boundingBox.center().y();
    });

    QString text;
    const TextObservation* previous = nullptr;
    for (const TextObservation* current : sorted) {
        if (!current->topCandidate)
            continue;
        if (previous) {
            const double drop = previous->boundingBox.center().y() - current->boundingBox.center().y();
            const double averageHeight = (previous->boundingBox.height() + current->boundingBox.height()) / 2;
            const bool gap = averageHeight > 0 && drop > 1.5 * averageHeight;
            const bool shortLine = rightEdge > 0 && previous->boundingBox.right() < 0.75 * rightEdge;
            text += (gap || shortLine) ? QLatin1Char('\n') : QLatin1Char(' ');
        }
        text += *current->topCandidate;
        previous = current;
    }
    return text;
}

QString countBucket(qint64 count)
{
    if (count < 1)
        return QStringLiteral("0");
    if (count <= 24)
        return QStringLiteral("1-24");
    if (count <= 99)
        return QStringLiteral("25-99");
    if (count <= 499)
        return QStringLiteral("100-499");
    if (count <= 1999)
        return QStringLiteral("500-1999");
    return QStringLiteral("2000+");
}

qint64 countWords(const QString& text)
{
    static const QRegularExpression whitespace(QStringLiteral("\\s+"));
    return text.split(whitespace, Qt::SkipEmptyParts).size();
}

VisionOCRRequestResult resultFromLines(std::vector<RecognizedLine> lines)
{
    std::vector<TextObservation> observations;
    observations.reserve(lines.size());
    for (const auto& line : lines) {
        TextObservation observation{line.box, std::nullopt};
        if (!line.text.isEmpty())
            observation.topCandidate = line.text;
        observations.push_back(std::move(observation));
    }
    VisionOCRRequestResult result;
    result.text = composeText(observations);
    result.observationCount = qint64(observations.size());
    result.characterCount = userPerceivedLength(result.text);
    result.wordCount = countWords(result.text);
    result.lines = std::move(lines);
    return result;
}

bool OnceGuard::claim()
{
    std::lock_guard lock(m_lock);
    if (m_hasRun)
        return false;
    m_hasRun = true;
    return true;
}

bool OnceGuard::hasRun() const
{
    std::lock_guard lock(m_lock);
    return m_hasRun;
}

fdn::SerialQueue& visionQueue()
{
    // Never destroyed: its thread must outlive the application object, which static
    // destruction would not give it.
    static auto* queue = new fdn::SerialQueue(QStringLiteral("com.vorela.ai-assistant.vision-ocr"));
    return *queue;
}

VisionOCRService::VisionOCRService(std::shared_ptr<VisionOCRRequestPerforming> requestPerformer,
                                   VisionOCRServiceEnvironment environment)
    : m_logger(LoggingSupport::LogLabel::qualified(QStringLiteral("VisionOCR")))
    , m_requestPerformer(std::move(requestPerformer))
    , m_environment(std::move(environment))
{
}

std::shared_ptr<AppObservability> VisionOCRService::observability()
{
    if (!m_observability) {
        m_observability = m_environment.observability();
    }
    return m_observability;
}

QCoro::Task<std::optional<QString>> VisionOCRService::recognizeText(QImage image, QUuid operationId, QString entrypoint)
{
    const auto startedAt = Clock::now();
    if (image.isNull()) {
        recordInvalidImage(operationId, entrypoint, startedAt);
        co_return std::nullopt;
    }
    auto text = co_await performOCR(std::move(image), operationId, std::move(entrypoint), startedAt);
    co_return text;
}

void VisionOCRService::recordInvalidImage(const QUuid& operationId, const QString& entrypoint,
                                          Clock::time_point startedAt)
{
    m_logger.error("Failed to convert NSImage to CGImage for OCR.");
    recordOCRFailure(operationId, entrypoint, wholeMilliseconds(Clock::now() - startedAt),
                     QStringLiteral("invalid_cgimage"), std::nullopt);
}

QCoro::Task<std::optional<QString>> VisionOCRService::performOCR(QImage bitmap, QUuid operationId, QString entrypoint,
                                                                 Clock::time_point startedAt)
{
    auto result = co_await performRequestOffMain(bitmap);
    auto text = finish(result, bitmap, operationId, entrypoint, startedAt);
    co_return text;
}

std::optional<QString> VisionOCRService::finish(const VisionOCRRequestResult& result, const QImage& bitmap,
                                                const QUuid& operationId, const QString& entrypoint,
                                                Clock::time_point startedAt)
{
    const qint64 durationMs = wholeMilliseconds(Clock::now() - startedAt);
    if (result.failureReason) {
        m_logger.error(QStringLiteral("OCR request failed: ") + *result.failureReason);
        recordOCRFailure(operationId, entrypoint, durationMs, *result.failureReason, result.errorType);
        return std::nullopt;
    }
    m_logger.debug(QStringLiteral("OCR successful. Recognized ") + QString::number(result.characterCount)
                   + QStringLiteral(" characters."));
    m_lastLines = result.lines;
    const TelemetryAttributes sampleAttributes{
        {key("operation.id"), operationIdText(operationId)},
        {key("capture.entrypoint"), entrypoint},
        {key("ocr.duration_ms"), durationMs},
    };
    TelemetryAttributes attributes = sampleAttributes;
    attributes[key("ocr.observation_count")] = result.observationCount;
    attributes[key("ocr.character_count_bucket")] = countBucket(result.characterCount);
    attributes[key("ocr.word_count_bucket")] = countBucket(result.wordCount);
    attributes[key("capture.image_width_px")] = qint64(bitmap.width());
    attributes[key("capture.image_height_px")] = qint64(bitmap.height());
    const auto facade = observability();
    if (facade)
        facade->makeScope(TelemetryFeatureArea::screenshotOCR).emit(completedSpec(), attributes);
    if (m_environment.recordResourceSample) {
        m_environment.recordResourceSample(QStringLiteral("ocr"), QStringLiteral("completed"),
                                           TelemetryFeatureArea::screenshotOCR, sampleAttributes, facade, std::nullopt);
    }
    if (result.text.isEmpty())
        return std::nullopt;
    return result.text;
}

void VisionOCRService::recordOCRFailure(const QUuid& operationId, const QString& entrypoint, qint64 durationMs,
                                        const QString& failureReason, const std::optional<QString>& errorType)
{
    TelemetryAttributes attributes{
        {key("operation.id"), operationIdText(operationId)},
        {key("capture.entrypoint"), entrypoint},
        {key("ocr.duration_ms"), durationMs},
        {key("ocr.failure_reason"), failureReason},
    };
    if (errorType)
        attributes[key("error.type")] = *errorType;
    const auto facade = observability();
    if (facade)
        facade->makeScope(TelemetryFeatureArea::screenshotOCR).emit(failedSpec(), attributes);
    if (m_environment.recordResourceSample) {
        m_environment.recordResourceSample(QStringLiteral("ocr"), QStringLiteral("failed"),
                                           TelemetryFeatureArea::screenshotOCR, attributes, facade, std::nullopt);
    }
}

void VisionOCRService::prepareForPicture()
{
    fdn::SerialQueue& queue = m_environment.queue ? *m_environment.queue : visionQueue();
    queue.async([performer = m_requestPerformer] { performer->prepare(); });
}

QCoro::Task<VisionOCRRequestResult> VisionOCRService::performRequestOffMain(QImage bitmap)
{
    auto guard = std::make_shared<OnceGuard>();
    fdn::OneShot<VisionOCRRequestResult> completion;
    auto performer = m_requestPerformer;
    fdn::SerialQueue& queue = m_environment.queue ? *m_environment.queue : visionQueue();
    queue.async([guard, completion, performer, bitmap = std::move(bitmap)] {
        auto result = performer->perform(bitmap);
        if (guard->claim())
            completion.resolve(std::move(result));
    });
    auto delivered = co_await completion.wait();
    co_return std::move(*delivered);
}

} // namespace vorela::screenshot
