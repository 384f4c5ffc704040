#include "Dictation/Recognition/VoiceTyping/screen_context_capture.h"

#include "Dictation/Recognition/VoiceTyping/voice_typing_messages.h"
#include "Foundation/attempt.h"
#include "Foundation/log.h"
#include "Foundation/oneshot.h"
#include "Foundation/task.h"
#include "Foundation/thread_pool.h"

#include <QCoreApplication>
#include <QJsonArray>

#include <cmath>

namespace vorela {

namespace {

const fdn::Logger& captureLogger()
{
    // Never destroyed: reads abandoned at their deadline may still log as the process ends.
    static const auto* const instance = new fdn::Logger(QStringLiteral("com.vorela.ai-assistant.CaptureContext"));
    return *instance;
}

struct ReadResult
{
    enum class Kind { completed, failed, admissionDenied };
    Kind kind = Kind::failed;
    std::optional<capture::Context> context{};
    QString message{};
};

// Nothing: the deadline passed first.
using ReadGate = fdn::OneShot<std::optional<ReadResult>>;

fdn::Duration remainingUntil(fdn::ContinuousInstant deadline, const fdn::Clock& clock)
{
    const fdn::Duration remaining = deadline - clock.continuousNow();
    return remaining > fdn::Duration::zero() ? remaining : fdn::Duration::zero();
}

void runDeadlinedRead(const ReadGate& gate, ScreenContextReadSlots& slots, fdn::ContinuousInstant deadline,
                      const fdn::Clock& clock, capture::ContextReading& reader)
{
    if (gate.isResolved())
        return;
    const fdn::Duration remaining = remainingUntil(deadline, clock);
    const fdn::Duration admissionWait = remaining > ScreenContextCapture::admissionMargin
        ? remaining - ScreenContextCapture::admissionMargin
        : fdn::Duration::zero();
    if (!slots.tryTakeFor(std::chrono::duration_cast<std::chrono::steady_clock::duration>(admissionWait))) {
        gate.resolve(ReadResult{.kind = ReadResult::Kind::admissionDenied});
        return;
    }
    if (!gate.isResolved()) {
        try {
            gate.resolve(ReadResult{.kind = ReadResult::Kind::completed, .context = reader.getContext()});
        } catch (const std::exception& error) {
            gate.resolve(ReadResult{.kind = ReadResult::Kind::failed, .message = QString::fromUtf8(error.what())});
        } catch (...) {
            gate.resolve(ReadResult{.kind = ReadResult::Kind::failed, .message = QStringLiteral("unknown error")});
        }
    }
    slots.giveBack();
}

QString budgetText(fdn::Duration budget)
{
    const double seconds = std::chrono::duration<double>(budget).count();
    return QString::number(seconds, 'f', seconds == std::floor(seconds) ? 1 : -1) + QStringLiteral(" seconds");
}

void logReadOutcome(ReadResult::Kind kind, std::int64_t ms, const QString& message)
{
    const QString elapsed = QString::number(ms);
    switch (kind) {
    case ReadResult::Kind::completed:
        return;
    case ReadResult::Kind::failed:
        captureLogger().warning(QStringLiteral("Failed to capture screen context after ") + elapsed
                                + QStringLiteral("ms: ") + message);
        return;
    case ReadResult::Kind::admissionDenied:
        captureLogger().warning(QStringLiteral("Denied screen context read admission after ") + elapsed
                                + QStringLiteral("ms: the concurrent-read cap was saturated by still-running "
                                                 "reads, so getContext() never ran"));
        return;
    }
}

void logAbandoned(std::int64_t ms, fdn::Duration budget)
{
    captureLogger().warning(QStringLiteral("Abandoned screen context read after ") + QString::number(ms)
                            + QStringLiteral("ms: it outlived its ") + budgetText(budget)
                            + QStringLiteral(" budget and the dictation path stopped waiting"));
}

// The application's name and the field's kind are the user's own choice of target; the page
// title and every text of the field are other applications' screen text and stay out of logs.
void logCaptured(std::int64_t ms, const capture::Context& context)
{
    captureLogger().info(QStringLiteral("Screen context captured in ") + QString::number(ms)
                         + QStringLiteral("ms \u2014 app: ") + context.appName + QStringLiteral(", field: ")
                         + fdn::rawValue(context.fieldType) + QStringLiteral(", title: ")
                         + QString::number(context.pageTitle.size()) + QStringLiteral(" chars, visibleText: ")
                         + QString::number(context.visibleText.size()) + QStringLiteral(" elements"));
}

std::pair<ScreenContextOutcome, ScreenContextCaptureMetrics> mapReadOutcome(const std::optional<ReadResult>& result,
                                                                            std::int64_t ms,
                                                                            const std::optional<QString>& bundleId,
                                                                            fdn::Duration budget)
{
    using Outcome = ScreenContextCaptureMetrics::Outcome;
    ScreenContextOutcome outcome;
    ScreenContextCaptureMetrics metrics{.durationMs = ms, .appBundleId = bundleId};
    if (!result) {
        logAbandoned(ms, budget);
        outcome.kind = ScreenContextOutcome::Kind::partial;
        outcome.deadlineExpired = true;
        metrics.outcome = Outcome::deadlineExceeded;
        return {outcome, metrics};
    }
    logReadOutcome(result->kind, ms, result->message);
    switch (result->kind) {
    case ReadResult::Kind::completed:
        outcome.kind = ScreenContextOutcome::Kind::complete;
        outcome.context = result->context;
        metrics.outcome = Outcome::succeeded;
        metrics.visibleElements = result->context ? result->context->visibleText.size() : 0;
        break;
    case ReadResult::Kind::failed:
        outcome.failure = ScreenContextOutcome::Failure::cannotComplete;
        metrics.outcome = Outcome::failed;
        break;
    case ReadResult::Kind::admissionDenied:
        outcome.failure = ScreenContextOutcome::Failure::cannotComplete;
        metrics.outcome = Outcome::admissionDenied;
        break;
    }
    return {outcome, metrics};
}

std::int64_t elapsedMs(fdn::ContinuousInstant start, const fdn::Clock& clock)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock.continuousNow() - start).count();
}

void logSkipped()
{
    captureLogger().info(QStringLiteral("Screen context capture skipped - Vorela is frontmost"));
}

void logNothingToSend()
{
    captureLogger().warning(QStringLiteral("No context to send \u2014 screen capture failed and dictionary is empty"));
}

void logEncodeFailure(const char* what)
{
    captureLogger().warning(QStringLiteral("Failed to encode context JSON: ") + QString::fromUtf8(what));
}

void logPayloadSize(qsizetype bytes)
{
    captureLogger().debug(QStringLiteral("Context payload: ") + QString::number(bytes) + QStringLiteral(" bytes"));
}

} // namespace

ScreenContextCapture::ScreenContextCapture(Dependencies dependencies) : m_dependencies(std::move(dependencies))
{
    if (!m_dependencies.clock)
        m_dependencies.clock = &fdn::defaultClock();
    Q_ASSERT(m_dependencies.readSlots);
    if (m_dependencies.ownProcessId == 0)
        m_dependencies.ownProcessId = QCoreApplication::applicationPid();
}

QCoro::Task<std::pair<ScreenContextOutcome, ScreenContextCaptureMetrics>> ScreenContextCapture::captureScreen()
{
    const std::optional<FrontmostApplicationFacts> frontmost = m_dependencies.frontmostApplication
        ? m_dependencies.frontmostApplication()
        : std::nullopt;
    const std::optional<QString> bundleId = frontmost ? frontmost->bundleId : std::nullopt;
    if (frontmost && frontmost->processId == m_dependencies.ownProcessId) {
        logSkipped();
        ScreenContextOutcome skipped{.kind = ScreenContextOutcome::Kind::unavailable,
                                     .failure = ScreenContextOutcome::Failure::cancelled};
        ScreenContextCaptureMetrics metrics{.outcome = ScreenContextCaptureMetrics::Outcome::skipped,
                                            .appBundleId = bundleId};
        co_return std::pair{skipped, metrics};
    }

    fdn::Clock* clock = m_dependencies.clock;
    const fdn::ContinuousInstant start = clock->continuousNow();
    const fdn::ContinuousInstant deadline = start + m_dependencies.budget;
    ReadGate gate;

    // On the work pool, which never loses a job to a thread that cannot start (out of processes);
    // a read that outlives the deadline is left to end there.
    fdn::startInThreadPool([gate, slots = m_dependencies.readSlots, deadline, clock, reader = m_dependencies.reader] {
        runDeadlinedRead(gate, *slots, deadline, *clock, *reader);
    });

    auto expire = [gate, deadline, clock](std::stop_token token) -> QCoro::Task<void> {
        auto sleepContinuousCall = [&] { return clock->sleepContinuous(remainingUntil(deadline, *clock), token); };
        co_await fdn::attempt(sleepContinuousCall);
        gate.resolve(std::nullopt);
    };
    const fdn::TaskHandle<void> timer = fdn::spawn(std::move(expire));
    const std::optional<std::optional<ReadResult>> settled = co_await gate.wait();
    timer.cancel();
    const std::optional<ReadResult> result = settled ? *settled : std::nullopt;
    co_return mapReadOutcome(result, elapsedMs(start, *clock), bundleId, m_dependencies.budget);
}

QCoro::Task<EncodedScreenContext> ScreenContextCapture::encodeCapturedContext(DictionaryContextSnapshot dictionary)
{
    const auto captured = co_await captureScreen();
    const ScreenContextOutcome& outcome = captured.first;
    EncodedScreenContext encoded{.payload = std::nullopt, .metrics = captured.second};

    std::optional<QJsonObject> screen;
    if (outcome.context) {
        logCaptured(encoded.metrics.durationMs, *outcome.context);
        screen = screenContextPayload(*outcome.context);
    }
    const std::optional<QJsonObject> merged = mergeContextPayloads(screen, userContextPayload(dictionary));
    if (!merged) {
        logNothingToSend();
        co_return encoded;
    }
    try {
        encoded.payload = encodeContextMessage(*merged);
    } catch (const std::exception& error) {
        logEncodeFailure(error.what());
        co_return encoded;
    }
    logPayloadSize(encoded.payload->size());
    co_return encoded;
}

QJsonObject screenContextPayload(const capture::Context& context)
{
    QJsonArray visible;
    for (const capture::TextElement& element : context.visibleText)
        visible.append(QJsonObject{{QStringLiteral("element_type"), fdn::rawValue(element.elementType)},
                                   {QStringLiteral("text"), element.text}});
    QJsonObject object{{QStringLiteral("field_type"), fdn::rawValue(context.fieldType)},
                       {QStringLiteral("app_name"), context.appName},
                       {QStringLiteral("page_title"), context.pageTitle},
                       {QStringLiteral("visible_text"), visible}};
    const std::pair<const char*, const std::optional<QString>*> optionals[] = {
        {"before_cursor", &context.beforeCursor}, {"after_cursor", &context.afterCursor},
        {"hostname", &context.hostname},          {"highlighted_text", &context.highlightedText},
        {"field_label", &context.fieldLabel},     {"surrounding_context", &context.surroundingContext}};
    for (const auto& [key, value] : optionals)
        if (*value)
            object.insert(QLatin1String(key), **value);
    return object;
}

std::optional<QJsonObject> userContextPayload(const DictionaryContextSnapshot& dictionary)
{
    if (dictionary.dictionary.isEmpty() && dictionary.mappings.isEmpty())
        return std::nullopt;
    QJsonArray mappings;
    for (const DictionaryContextSnapshot::Mapping& mapping : dictionary.mappings)
        mappings.append(
            QJsonObject{{QStringLiteral("phrase"), mapping.phrase}, {QStringLiteral("mapping"), mapping.mapping}});
    return QJsonObject{{QStringLiteral("dictionary"), QJsonArray::fromStringList(dictionary.dictionary)},
                       {QStringLiteral("mappings"), mappings}};
}

std::optional<QJsonObject> mergeContextPayloads(const std::optional<QJsonObject>& screen,
                                                const std::optional<QJsonObject>& user)
{
    if (!screen && !user)
        return std::nullopt;
    QJsonObject merged = screen ? *screen
                                : QJsonObject{{QStringLiteral("field_type"), QStringLiteral("Unknown")},
                                              {QStringLiteral("app_name"), QString()},
                                              {QStringLiteral("page_title"), QString()},
                                              {QStringLiteral("visible_text"), QJsonArray()}};
    if (user)
        merged.insert(QStringLiteral("user_context"), *user);
    return merged;
}

} // namespace vorela
