#include "Dictation/EditCapture/Journal/capture_row_json.h"

#include "Dictation/EditCapture/Journal/capture_storage.h"
#include "Foundation/json.h"

#include <QHash>
#include <QJsonValue>

#include <array>
#include <limits>
#include <utility>

namespace vorela {

using oracle_core::LifecycleState;

namespace {

constexpr std::array<std::pair<LifecycleState, const char*>, 5> kStateNames = {{
    {LifecycleState::notArmed, "not_armed"},
    {LifecycleState::completedClean, "completed_clean"},
    {LifecycleState::suppressed, "suppressed"},
    {LifecycleState::emitted, "emitted"},
    {LifecycleState::aborted, "aborted"},
}};

using Kind = fdn::DecodingError::Kind;

void appendKey(QByteArray& out, const char* key)
{
    if (out.size() > 1)
        out += ',';
    out += '"';
    out += key;
    out += "\":";
}

void appendString(QByteArray& out, const char* key, const std::string& value)
{
    appendKey(out, key);
    fdn::appendJsonString(out, QString::fromStdString(value), false);
}

void appendOptionalString(QByteArray& out, const char* key, const std::optional<std::string>& value)
{
    if (value)
        appendString(out, key, *value);
}

void appendOptionalUnsigned(QByteArray& out, const char* key, const std::optional<std::uint64_t>& value)
{
    if (value) {
        appendKey(out, key);
        fdn::appendJsonUnsigned(out, *value);
    }
}

// The value under `key`, or under `fallback` when `key` is absent; required.
QJsonValue required(const QJsonObject& object, const QString& key, const QString& fallback = {})
{
    if (object.contains(key))
        return object.value(key);
    if (!fallback.isEmpty() && object.contains(fallback))
        return object.value(fallback);
    throw fdn::DecodingError(Kind::keyNotFound, QStringLiteral("no value for key ") + key, {key});
}

template<typename F>
auto at(const QString& key, F&& read)
{
    try {
        return read();
    } catch (const fdn::DecodingError& e) {
        throw e.prependingPath(key);
    }
}

std::string text(const QJsonValue& value, const QString& key)
{
    return at(key, [&] {
        if (!value.isString())
            fdn::json_detail::throwTypeMismatch("string", value);
        return value.toString().toStdString();
    });
}

std::optional<std::string> optionalText(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    return text(value, key);
}

std::optional<std::uint64_t> optionalUnsigned(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    return at(key, [&] { return std::uint64_t(fdn::json_detail::decodeUnsigned(value)); });
}

LifecycleState lifecycleState(const QJsonValue& value)
{
    const QString key = QStringLiteral("lifecycle_state");
    const std::string name = text(value, key);
    for (const auto& [state, stateName] : kStateNames) {
        if (name == stateName)
            return state;
    }
    throw fdn::DecodingError(Kind::dataCorrupted,
                             QStringLiteral("unknown lifecycle_state: ") + QString::fromStdString(name), {key});
}

std::optional<CaptureOutboxEntry> decodeEnqueueLine(QJsonObject object)
{
    const QJsonValue hash = object.take(QStringLiteral("owner_user_hash"));
    const QJsonValue userId = object.take(QStringLiteral("user_id"));
    CaptureOutboxEntry entry;
    if (hash.isString())
        entry.ownerUserHash = hash.toString();
    else if (userId.isString())
        entry.ownerUserHash = sha256HexDigest(userId.toString());
    try {
        entry.row = decodeCaptureRow(object);
    } catch (const fdn::DecodingError&) {
        return std::nullopt;
    }
    return entry;
}

} // namespace

QString lifecycleStateName(LifecycleState state)
{
    for (const auto& [known, name] : kStateNames) {
        if (known == state)
            return QString::fromLatin1(name);
    }
    return QStringLiteral("unknown");
}

QByteArray encodeCaptureRow(const oracle_core::CaptureRow& row)
{
    const auto& h = row.header;
    const auto& o = row.outcome;
    QByteArray out;
    out.reserve(512);
    out += '{';
    appendOptionalUnsigned(out, "after_len", o.afterLen);
    appendOptionalString(out, "bundle_id", h.bundleId);
    appendString(out, "capture_id", h.captureId);
    appendString(out, "capture_started_at", h.captureStartedAt);
    appendString(out, "capture_version", h.captureVersion);
    appendKey(out, "change_count");
    fdn::appendJsonUnsigned(out, o.changeCount);
    appendString(out, "client_name", h.clientName);
    appendString(out, "client_session_id", h.clientSessionId);
    appendString(out, "client_version", h.clientVersion);
    appendKey(out, "edited");
    out += o.edited ? "true" : "false";
    appendOptionalString(out, "lifecycle_reason", o.lifecycleReason);
    appendKey(out, "lifecycle_state");
    fdn::appendJsonString(out, lifecycleStateName(o.lifecycleState), false);
    appendOptionalString(out, "server_session_id", h.serverSessionId);
    appendOptionalUnsigned(out, "time_to_first_change_ms", o.timeToFirstChangeMs);
    appendOptionalUnsigned(out, "time_to_last_change_ms", o.timeToLastChangeMs);
    out += '}';
    return out;
}

oracle_core::CaptureRow decodeCaptureRow(const QJsonObject& object)
{
    oracle_core::CaptureRow row;
    auto& h = row.header;
    auto& o = row.outcome;
    const auto key = [](const char* name) { return QString::fromLatin1(name); };
    h.captureId = text(required(object, key("capture_id")), key("capture_id"));
    h.clientSessionId = text(required(object, key("client_session_id"), key("local_session_id")),
                             key("client_session_id"));
    h.serverSessionId = optionalText(object, key("server_session_id"));
    h.clientName = text(required(object, key("client_name")), key("client_name"));
    h.clientVersion = text(required(object, key("client_version"), key("app_version")), key("client_version"));
    h.captureVersion = text(required(object, key("capture_version")), key("capture_version"));
    o.lifecycleState = lifecycleState(required(object, key("lifecycle_state")));
    o.lifecycleReason = optionalText(object, key("lifecycle_reason"));
    const QJsonValue edited = required(object, key("edited"));
    if (!edited.isBool())
        at(key("edited"), [&] { fdn::json_detail::throwTypeMismatch("bool", edited); });
    o.edited = edited.toBool();
    h.bundleId = optionalText(object, key("bundle_id"));
    o.afterLen = optionalUnsigned(object, key("after_len"));
    o.timeToFirstChangeMs = optionalUnsigned(object, key("time_to_first_change_ms"));
    o.timeToLastChangeMs = optionalUnsigned(object, key("time_to_last_change_ms"));
    const QJsonValue changes = required(object, key("change_count"));
    o.changeCount = at(key("change_count"), [&] {
        return std::uint32_t(fdn::json_detail::decodeInteger(changes, 0, std::numeric_limits<std::uint32_t>::max()));
    });
    h.captureStartedAt = text(required(object, key("capture_started_at"), key("timestamp")), key("capture_started_at"));
    return row;
}

oracle_core::CaptureRow decodeCaptureRow(const QByteArray& json)
{
    const auto value = fdn::parseJson(json);
    if (!value || !value->isObject())
        throw fdn::DecodingError(Kind::dataCorrupted, QStringLiteral("capture row must be an object"));
    return decodeCaptureRow(value->toObject());
}

JournalReplay replayJournalLines(const QByteArray& bytes)
{
    JournalReplay replay;
    QHash<QString, CaptureOutboxEntry> byId;
    std::vector<QString> order;
    for (const QByteArray& line : bytes.split('\n')) {
        if (line.isEmpty())
            continue;
        ++replay.lineCount;
        const auto value = fdn::parseJson(line);
        if (!value || !value->isObject()) {
            ++replay.corruptLineCount;
            continue;
        }
        const QJsonObject object = value->toObject();
        const QJsonValue operation = object.value(QStringLiteral("_capture_outbox_operation"));
        if (operation.isString()) {
            const QJsonValue id = object.value(QStringLiteral("capture_id"));
            if (operation.toString() != QStringLiteral("remove") || !id.isString() || id.toString().isEmpty()) {
                ++replay.corruptLineCount;
                continue;
            }
            byId.remove(id.toString());
            std::erase(order, id.toString());
            continue;
        }
        auto entry = decodeEnqueueLine(object);
        if (!entry) {
            ++replay.corruptLineCount;
            continue;
        }
        const QString id = QString::fromStdString(entry->row.header.captureId);
        if (byId.contains(id))
            continue;
        order.push_back(id);
        byId.insert(id, std::move(*entry));
    }
    replay.entries.reserve(order.size());
    for (const QString& id : order)
        replay.entries.push_back(byId.value(id));
    return replay;
}

} // namespace vorela
