// Turns a captured picture into text for reading aloud: the recognizer runs on one serial queue
// ("com.vorela.ai-assistant.vision-ocr"), its lines are ordered top to bottom and joined by their
// geometry, and each outcome is reported with coarse count buckets. Never fails: no text is
// answered as nothing.
#pragma once

#include "Screenshot/screenshot_neighbours.h"

#include "Platform/TextRecognition/text_recognizer.h"

#include "Foundation/idle_release.h"
#include "Foundation/log.h"

#include <QCoro/QCoroTask>

#include <QImage>
#include <QRectF>
#include <QUuid>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace fdn {
class SerialQueue;
}

namespace vorela::screenshot {

struct VisionOCRRequestResult
{
    QString text;
    qint64 observationCount = 0;
    qint64 characterCount = 0;
    qint64 wordCount = 0;
    // "request_failed" or "missing_observations".
    std::optional<QString> failureReason;
    // With "request_failed" only.
    std::optional<QString> errorType;
    // The recognized lines with their word boxes, for highlighting; not part of equality.
    std::vector<Platform::TextRecognition::RecognizedLine> lines;

    bool operator==(const VisionOCRRequestResult& o) const
    {
        return text == o.text && observationCount == o.observationCount && characterCount == o.characterCount
            && wordCount == o.wordCount && failureReason == o.failureReason && errorType == o.errorType;
    }
};

// Runs on the recognition queue only.
class VisionOCRRequestPerforming
{
public:
    virtual ~VisionOCRRequestPerforming() = default;
    virtual VisionOCRRequestResult perform(const QImage& bitmap) = 0;
    // A picture is on its way: whatever `perform` starts first may start now.
    virtual void prepare() {}
};

// How long the program's recognizer engine stays after its last recognition: a burst of readings
// (a practice, a few screenshots in a row) pays its start-up once, and a reading now and then
// pays about a tenth of a second for 20 MB not held in between.
constexpr std::chrono::milliseconds ocrEngineIdleRelease{30000};

using EngineIdleRelease = fdn::IdleReleaseTime;

// Over the one warm recognizer of the process. Made shared (std::make_shared): the engine is
// freed `after` the last recognition, on the recognition queue, between its jobs, and started
// again by the next one.
class VisionOCRRequestPerformer final : public VisionOCRRequestPerforming,
                                        public std::enable_shared_from_this<VisionOCRRequestPerformer>
{
public:
    explicit VisionOCRRequestPerformer(Platform::TextRecognition::RecognitionLimits limits = {},
                                       EngineIdleRelease idleRelease = {});
    VisionOCRRequestResult perform(const QImage& bitmap) override;
    // Starts the engine, which goes as after a reading when none comes.
    void prepare() override;

    // On the recognition queue.
    bool holdsEngine() const { return m_recognizer.isWarm(); }

private:
    void releaseWhenIdle();

    Platform::TextRecognition::TextRecognizer m_recognizer;
    // On the recognition queue; the performer is held while it frees the engine.
    fdn::IdleRelease m_idle;
};

// One recognized line: its box (fractions, origin bottom left) and its best reading, if any.
struct TextObservation
{
    QRectF boundingBox;
    std::optional<QString> topCandidate;
};

// Top to bottom; a clear vertical gap or a line ending well short of the widest one starts a new
// line, otherwise lines run on with a space.
QString composeText(const std::vector<TextObservation>& observations);
// "0", "1-24", "25-99", "100-499", "500-1999", "2000+".
QString countBucket(qint64 count);
// Pieces between whitespace, empty ones left out.
qint64 countWords(const QString& text);
// The request's result for recognized lines (characters counted as the user sees them).
VisionOCRRequestResult resultFromLines(std::vector<Platform::TextRecognition::RecognizedLine> lines);

// Lets a one-shot completion fire at most once, from any thread.
class OnceGuard
{
public:
    // True for the first caller only.
    bool claim();
    bool hasRun() const;

private:
    mutable std::mutex m_lock;
    bool m_hasRun = false;
};

struct VisionOCRServiceEnvironment
{
    // Asked for on first use; required.
    std::function<std::shared_ptr<AppObservability>()> observability;
    ResourceSampleRecorder recordResourceSample = defaultResourceSampleRecorder();
    // Null: the process's recognition queue.
    fdn::SerialQueue* queue = nullptr;
};

class VisionOCRService
{
public:
    explicit VisionOCRService(std::shared_ptr<VisionOCRRequestPerforming> requestPerformer,
                              VisionOCRServiceEnvironment environment = {});

    // The text, or nothing when the picture is unusable, recognition failed or found no text.
    QCoro::Task<std::optional<QString>> recognizeText(QImage image, QUuid operationId, QString entrypoint);
    QCoro::Task<std::optional<QString>> performOCR(QImage bitmap, QUuid operationId, QString entrypoint,
                                                   std::chrono::steady_clock::time_point startedAt);
    QCoro::Task<VisionOCRRequestResult> performRequestOffMain(QImage bitmap);
    // A capture to read is under way (its shortcut pressed): the engine starts on the recognition
    // queue while the user selects, instead of after the picture came.
    void prepareForPicture();
    void recordOCRFailure(const QUuid& operationId, const QString& entrypoint, qint64 durationMs,
                          const QString& failureReason, const std::optional<QString>& errorType);

    // The lines of the latest successful recognition, with their word boxes.
    const std::vector<Platform::TextRecognition::RecognizedLine>& lastRecognizedLines() const { return m_lastLines; }

private:
    std::shared_ptr<AppObservability> observability();
    std::optional<QString> finish(const VisionOCRRequestResult& result, const QImage& bitmap, const QUuid& operationId,
                                  const QString& entrypoint, std::chrono::steady_clock::time_point startedAt);
    void recordInvalidImage(const QUuid& operationId, const QString& entrypoint,
                            std::chrono::steady_clock::time_point startedAt);

    fdn::Logger m_logger;
    std::shared_ptr<VisionOCRRequestPerforming> m_requestPerformer;
    VisionOCRServiceEnvironment m_environment;
    std::shared_ptr<AppObservability> m_observability;
    std::vector<Platform::TextRecognition::RecognizedLine> m_lastLines;
};

// The process's recognition queue, made on first use.
fdn::SerialQueue& visionQueue();

} // namespace vorela::screenshot
