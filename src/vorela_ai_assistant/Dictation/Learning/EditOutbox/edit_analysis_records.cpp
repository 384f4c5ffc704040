#include "Dictation/Learning/EditOutbox/edit_analysis_records.h"

#include "Foundation/numbers.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace vorela {

namespace {

using State = EditAnalysisOutboxEntry::DeliveryState;

QString dateText(const QDateTime& date)
{
    return date.toUTC().toString(Qt::ISODate);
}

std::optional<QDateTime> parseDate(const QJsonValue& value)
{
    if (!value.isString())
        return std::nullopt;
    const QString text = value.toString();
    // Whole seconds in UTC only: "2026-12-20T10:04:26Z".
    if (text.size() != 20 || !text.endsWith(QLatin1Char('Z')))
        return std::nullopt;
    QDateTime date = QDateTime::fromString(text, Qt::ISODate);
    // The ISO reader also takes other forms of that length ("10:04,26Z", a fraction of a
    // minute), which would be written back as another time.
    if (!date.isValid() || dateText(date) != text)
        return std::nullopt;
    return date.toUTC();
}

std::optional<State> parseState(const QString& text)
{
    if (text == QLatin1String("pending"))
        return State::pending;
    if (text == QLatin1String("retry_scheduled"))
        return State::retryScheduled;
    if (text == QLatin1String("deferred_user_mismatch"))
        return State::deferredUserMismatch;
    if (text == QLatin1String("terminal_failure"))
        return State::terminalFailure;
    if (text == QLatin1String("answered"))
        return State::answered;
    return std::nullopt;
}

void putOptional(QJsonObject& object, const char* key, const std::optional<QString>& value)
{
    if (value)
        object.insert(QLatin1String(key), *value);
}

// Absent and null both read as absent; any other non-text makes the entry undecodable.
bool readOptional(const QJsonObject& object, const char* key, std::optional<QString>& out)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isString())
        return false;
    out = value.toString();
    return true;
}

bool readText(const QJsonObject& object, const char* key, QString& out)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (!value.isString())
        return false;
    out = value.toString();
    return true;
}

} // namespace

QString deliveryStateText(State state)
{
    switch (state) {
    case State::pending:
        return QStringLiteral("pending");
    case State::retryScheduled:
        return QStringLiteral("retry_scheduled");
    case State::deferredUserMismatch:
        return QStringLiteral("deferred_user_mismatch");
    case State::terminalFailure:
        return QStringLiteral("terminal_failure");
    case State::answered:
        return QStringLiteral("answered");
    }
    return QStringLiteral("pending");
}

QByteArray encodeOutboxEntry(const EditAnalysisOutboxEntry& entry)
{
    // QJsonObject keeps its keys sorted and QJsonDocument leaves slashes alone.
    QJsonObject job;
    job.insert(QStringLiteral("capture_id"), entry.job.captureId);
    putOptional(job, "client_session_id", entry.job.clientSessionId);
    job.insert(QStringLiteral("created_at"), dateText(entry.job.createdAt));
    job.insert(QStringLiteral("edited_transcript"), entry.job.editedTranscript);
    job.insert(QStringLiteral("original_transcript"), entry.job.originalTranscript);
    putOptional(job, "server_session_id", entry.job.serverSessionId);

    QJsonObject object;
    if (entry.answer)
        object.insert(QStringLiteral("answer"), QJsonDocument::fromJson(entry.answer->encodedJson()).object());
    object.insert(QStringLiteral("attempt_count"), entry.attemptCount);
    object.insert(QStringLiteral("job"), job);
    putOptional(object, "last_failure", entry.lastFailure);
    object.insert(QStringLiteral("next_attempt_at"), dateText(entry.nextAttemptAt));
    putOptional(object, "owner_user_hash", entry.ownerUserHash);
    object.insert(QStringLiteral("state"), deliveryStateText(entry.state));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<EditAnalysisOutboxEntry> decodeOutboxEntry(const QByteArray& bytes)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue jobValue = object.value(QLatin1String("job"));
    if (!jobValue.isObject())
        return std::nullopt;
    const QJsonObject job = jobValue.toObject();

    EditAnalysisOutboxEntry entry;
    if (!readText(job, "capture_id", entry.job.captureId)
        || !readText(job, "edited_transcript", entry.job.editedTranscript)
        || !readText(job, "original_transcript", entry.job.originalTranscript)
        || !readOptional(job, "client_session_id", entry.job.clientSessionId)
        || !readOptional(job, "server_session_id", entry.job.serverSessionId))
        return std::nullopt;
    const auto createdAt = parseDate(job.value(QLatin1String("created_at")));
    const auto nextAttemptAt = parseDate(object.value(QLatin1String("next_attempt_at")));
    if (!createdAt || !nextAttemptAt)
        return std::nullopt;
    entry.job.createdAt = *createdAt;
    entry.nextAttemptAt = *nextAttemptAt;

    const QJsonValue attempts = object.value(QLatin1String("attempt_count"));
    if (!attempts.isDouble())
        return std::nullopt;
    const double count = attempts.toDouble();
    // A count past what a qint64 holds is no count of ours (and no value to cast).
    const std::optional<qint64> whole = fdn::truncatedInt64(count);
    if (!whole || count != static_cast<double>(*whole))
        return std::nullopt;
    entry.attemptCount = *whole;

    QString stateText;
    if (!readText(object, "state", stateText))
        return std::nullopt;
    const auto state = parseState(stateText);
    if (!state)
        return std::nullopt;
    entry.state = *state;
    if (!readOptional(object, "owner_user_hash", entry.ownerUserHash)
        || !readOptional(object, "last_failure", entry.lastFailure))
        return std::nullopt;
    const QJsonValue answer = object.value(QLatin1String("answer"));
    if (answer.isObject()) {
        entry.answer = AnalyzeTranscriptDiffResponse::decode(QJsonDocument(answer.toObject()).toJson());
        if (!entry.answer)
            return std::nullopt;
    } else if (!answer.isUndefined() && !answer.isNull()) {
        return std::nullopt;
    }
    if (entry.state == State::answered && !entry.answer)
        return std::nullopt;
    return entry;
}

std::vector<EditAnalysisOutboxEntry> decodeOutboxLines(const QByteArray& text, int* skipped)
{
    std::vector<EditAnalysisOutboxEntry> entries;
    int bad = 0;
    for (const QByteArray& line : text.split('\n')) {
        if (line.isEmpty())
            continue;
        if (auto entry = decodeOutboxEntry(line))
            entries.push_back(std::move(*entry));
        else
            ++bad;
    }
    if (skipped)
        *skipped = bad;
    return entries;
}

std::optional<QString> idTokenSubject(const QString& token)
{
    const QStringList parts = token.split(QLatin1Char('.'));
    if (parts.size() != 3)
        return std::nullopt;
    const auto decoded = QByteArray::fromBase64Encoding(parts[1].toLatin1(),
                                                        QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals
                                                            | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    const QJsonDocument payload = QJsonDocument::fromJson(*decoded);
    if (!payload.isObject())
        return std::nullopt;
    const QJsonValue sub = payload.object().value(QLatin1String("sub"));
    if (!sub.isString() || sub.toString().isEmpty())
        return std::nullopt;
    return sub.toString();
}

} // namespace vorela
