#include "HomeFlow/home_session_records.h"

#include "HomeFlow/home_list_items.h"
#include "HomeFlow/home_session_records_p.h"
#include "HomeFlow/home_stats_calculator.h"

#include "Foundation/json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonObject>
#include <QTimeZone>

#include <cmath>

namespace HomeFlow {

namespace {

// Beyond this a number of seconds is no point in time we can hold.
constexpr double kMaxAbsSeconds = 1.0e14;

double secondsSince2001(const QDateTime& time)
{
    return static_cast<double>(time.toMSecsSinceEpoch()) / 1000.0 - fdn::kReferenceDateOffset;
}

std::optional<QDateTime> readDate(const QJsonValue& v)
{
    if (!v.isDouble())
        return std::nullopt;
    const double seconds = v.toDouble();
    if (!std::isfinite(seconds) || std::fabs(seconds) > kMaxAbsSeconds)
        return std::nullopt;
    const auto msecs = static_cast<qint64>(std::llround((seconds + fdn::kReferenceDateOffset) * 1000.0));
    return QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC);
}

std::optional<QString> readString(const QJsonObject& o, QLatin1StringView key)
{
    const QJsonValue v = o.value(key);
    if (!v.isString())
        return std::nullopt;
    return v.toString();
}

std::optional<QUrl> readUrl(const QJsonValue& v)
{
    try {
        return fdn::JsonCoding<QUrl>::decode(v, fdn::JsonDecoder{});
    } catch (const fdn::DecodingError&) {
        return std::nullopt;
    }
}

std::optional<std::int64_t> readInteger(const QJsonValue& v)
{
    try {
        return fdn::json_detail::decodeInteger(v, std::numeric_limits<std::int64_t>::min(),
                                               std::numeric_limits<std::int64_t>::max());
    } catch (const fdn::DecodingError&) {
        return std::nullopt;
    }
}

QJsonValue urlJson(const QUrl& url)
{
    return fdn::JsonCoding<QUrl>::encode(url, fdn::JsonEncoder{});
}

bool hasNonBlank(const std::optional<QString>& text)
{
    return text && !trimmedWhiteSpace(*text).isEmpty();
}

void fillDerived(HomeDictationSession::Data& d)
{
    d.idText = uuidText(d.f.id);
    d.startedAtMSecs = d.f.startedAt.toMSecsSinceEpoch();
    d.hasTranscriptText = hasNonBlank(d.f.transcriptionText);
}

} // namespace

QString uuidText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

QStringView trimmedWhiteSpace(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin].isSpace())
        ++begin;
    while (end > begin && text[end - 1].isSpace())
        --end;
    return text.sliced(begin, end - begin);
}

bool sameText(const QString& a, const QString& b)
{
    if (a == b)
        return true;
    return a.normalized(QString::NormalizationForm_D) == b.normalized(QString::NormalizationForm_D);
}

bool sameText(const std::optional<QString>& a, const std::optional<QString>& b)
{
    if (a.has_value() != b.has_value())
        return false;
    return !a || sameText(*a, *b);
}

QString rawValue(HomeTranscriptionState state)
{
    switch (state) {
    case HomeTranscriptionState::available:
        return QStringLiteral("available");
    case HomeTranscriptionState::unavailable:
        return QStringLiteral("unavailable");
    case HomeTranscriptionState::emptyText:
        return QStringLiteral("emptyText");
    case HomeTranscriptionState::failed:
        return QStringLiteral("failed");
    }
    return QStringLiteral("unavailable");
}

std::optional<HomeTranscriptionState> homeTranscriptionStateFromRawValue(const QString& raw)
{
    for (const auto state : {HomeTranscriptionState::available, HomeTranscriptionState::unavailable,
                             HomeTranscriptionState::emptyText, HomeTranscriptionState::failed}) {
        if (raw == rawValue(state))
            return state;
    }
    return std::nullopt;
}

HomeTranscriptionState decodeHomeTranscriptionState(const QJsonValue& value)
{
    if (!value.isString())
        fdn::json_detail::throwTypeMismatch("String", value);
    return homeTranscriptionStateFromRawValue(value.toString()).value_or(HomeTranscriptionState::unavailable);
}

size_t qHash(HomeTranscriptionState state, size_t seed) noexcept
{
    return qHash(rawValue(state), seed);
}

HomeDictationSession::HomeDictationSession(HomeDictationSessionFields fields) : d_(std::make_shared<Data>())
{
    d_->f = std::move(fields);
    fillDerived(*d_);
}

const QUuid& HomeDictationSession::id() const
{
    return d_->f.id;
}
const QDateTime& HomeDictationSession::startedAt() const
{
    return d_->f.startedAt;
}
const std::optional<QDateTime>& HomeDictationSession::completedAt() const
{
    return d_->f.completedAt;
}
const std::optional<QString>& HomeDictationSession::transcriptionText() const
{
    return d_->f.transcriptionText;
}
HomeTranscriptionState HomeDictationSession::transcriptionState() const
{
    return d_->f.transcriptionState;
}
const std::optional<QString>& HomeDictationSession::transcriptionErrorMessage() const
{
    return d_->f.transcriptionErrorMessage;
}
const std::optional<QString>& HomeDictationSession::targetAppName() const
{
    return d_->f.targetAppName;
}
const std::optional<QString>& HomeDictationSession::targetAppBundleId() const
{
    return d_->f.targetAppBundleId;
}
const std::optional<QString>& HomeDictationSession::insertionAppName() const
{
    return d_->f.insertionAppName;
}
const std::optional<QString>& HomeDictationSession::insertionAppBundleId() const
{
    return d_->f.insertionAppBundleId;
}
std::int64_t HomeDictationSession::wordCount() const
{
    return d_->f.wordCount;
}
const std::optional<double>& HomeDictationSession::duration() const
{
    return d_->f.duration;
}
const std::optional<QUrl>& HomeDictationSession::audioFileURL() const
{
    return d_->f.audioFileURL;
}
const QList<QUrl>& HomeDictationSession::audioChunkURLs() const
{
    return d_->f.audioChunkURLs;
}
const std::optional<QUrl>& HomeDictationSession::logFileURL() const
{
    return d_->f.logFileURL;
}
const std::optional<QString>& HomeDictationSession::usedSTTEngine() const
{
    return d_->f.usedSTTEngine;
}
std::int64_t HomeDictationSession::schemaVersion() const
{
    return d_->schemaVersion;
}

bool HomeDictationSession::hasTranscriptText() const
{
    return hasNonBlank(d_->f.transcriptionText);
}
bool HomeDictationSession::hasAudioChunks() const
{
    return !d_->f.audioChunkURLs.isEmpty();
}
bool HomeDictationSession::canRetryTranscript() const
{
    return hasAudioChunks() || d_->f.audioFileURL.has_value();
}
bool HomeDictationSession::hasSessionReport() const
{
    return d_->f.logFileURL.has_value() || d_->f.audioFileURL.has_value();
}
bool HomeDictationSession::hasContent() const
{
    return hasTranscriptText() || hasAudioChunks() || hasSessionReport();
}

std::optional<QString> HomeDictationSession::displayAppName() const
{
    return d_->f.insertionAppName ? d_->f.insertionAppName : d_->f.targetAppName;
}

std::optional<QString> HomeDictationSession::displayAppBundleId() const
{
    return d_->f.insertionAppName ? d_->f.insertionAppBundleId : d_->f.targetAppBundleId;
}

HomeDictationSession HomeDictationSession::withTranscriptionState(HomeTranscriptionState state) const
{
    HomeDictationSessionFields fields = d_->f;
    fields.transcriptionState = state;
    return HomeDictationSession(std::move(fields));
}

const QString& HomeDictationSession::idText() const
{
    return d_->idText;
}

const QString& HomeDictationSession::collapsedTranscriptPrefix() const
{
    std::call_once(d_->derived.prefixOnce, [this] {
        if (d_->f.transcriptionText)
            d_->derived.prefix = graphemePrefix(*d_->f.transcriptionText, collapsedPrefixLength);
    });
    return d_->derived.prefix;
}

QJsonValue HomeDictationSession::toJson() const
{
    const auto& f = d_->f;
    QJsonObject o;
    o.insert(QLatin1String("id"), uuidText(f.id));
    o.insert(QLatin1String("startedAt"), secondsSince2001(f.startedAt));
    if (f.completedAt)
        o.insert(QLatin1String("completedAt"), secondsSince2001(*f.completedAt));
    const auto putText = [&o](QLatin1StringView key, const std::optional<QString>& text) {
        if (text)
            o.insert(key, *text);
    };
    putText(QLatin1String("transcriptionText"), f.transcriptionText);
    o.insert(QLatin1String("transcriptionState"), rawValue(f.transcriptionState));
    putText(QLatin1String("transcriptionErrorMessage"), f.transcriptionErrorMessage);
    putText(QLatin1String("targetAppName"), f.targetAppName);
    putText(QLatin1String("targetAppBundleId"), f.targetAppBundleId);
    putText(QLatin1String("insertionAppName"), f.insertionAppName);
    putText(QLatin1String("insertionAppBundleId"), f.insertionAppBundleId);
    o.insert(QLatin1String("wordCount"), static_cast<qint64>(f.wordCount));
    // JSON has no number for NaN or the infinities.
    if (f.duration && std::isfinite(*f.duration))
        o.insert(QLatin1String("duration"), *f.duration);
    if (f.audioFileURL)
        o.insert(QLatin1String("audioFileURL"), urlJson(*f.audioFileURL));
    QJsonArray chunks;
    for (const QUrl& url : f.audioChunkURLs)
        chunks.append(urlJson(url));
    o.insert(QLatin1String("audioChunkURLs"), chunks);
    if (f.logFileURL)
        o.insert(QLatin1String("logFileURL"), urlJson(*f.logFileURL));
    putText(QLatin1String("usedSTTEngine"), f.usedSTTEngine);
    o.insert(QLatin1String("schemaVersion"), static_cast<qint64>(currentSchemaVersion));
    return o;
}

QByteArray HomeDictationSession::encode() const
{
    return fdn::JsonWriter().write(toJson());
}

HomeDictationSession HomeDictationSession::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        fdn::json_detail::throwTypeMismatch("Dictionary", value);
    const QJsonObject o = value.toObject();

    HomeDictationSessionFields f;
    f.id = fdn::JsonCoding<QUuid>::decode(o.value(QLatin1String("id")), fdn::JsonDecoder{});
    const auto started = readDate(o.value(QLatin1String("startedAt")));
    if (!started)
        throw fdn::DecodingError(fdn::DecodingError::Kind::typeMismatch,
                                 QStringLiteral("Expected a point in time for \"startedAt\"."), {"startedAt"});
    f.startedAt = *started;
    const std::int64_t schemaVersion = readInteger(o.value(QLatin1String("schemaVersion"))).value_or(1);
    f.completedAt = readDate(o.value(QLatin1String("completedAt")));
    f.transcriptionText = readString(o, QLatin1String("transcriptionText"));
    f.transcriptionErrorMessage = readString(o, QLatin1String("transcriptionErrorMessage"));
    f.targetAppName = readString(o, QLatin1String("targetAppName"));
    f.targetAppBundleId = readString(o, QLatin1String("targetAppBundleId"));
    f.insertionAppName = readString(o, QLatin1String("insertionAppName"));
    f.insertionAppBundleId = readString(o, QLatin1String("insertionAppBundleId"));
    if (const QJsonValue d = o.value(QLatin1String("duration")); d.isDouble())
        f.duration = d.toDouble();
    f.audioFileURL = readUrl(o.value(QLatin1String("audioFileURL")));
    if (const QJsonValue chunks = o.value(QLatin1String("audioChunkURLs")); chunks.isArray()) {
        QList<QUrl> urls;
        bool allRead = true;
        for (const QJsonValue& element : chunks.toArray()) {
            auto url = readUrl(element);
            if (!url) {
                allRead = false;
                break;
            }
            urls.append(std::move(*url));
        }
        if (allRead)
            f.audioChunkURLs = std::move(urls);
    }
    f.logFileURL = readUrl(o.value(QLatin1String("logFileURL")));
    f.usedSTTEngine = readString(o, QLatin1String("usedSTTEngine"));
    if (const QJsonValue state = o.value(QLatin1String("transcriptionState")); state.isString())
        f.transcriptionState = decodeHomeTranscriptionState(state);
    else
        f.transcriptionState = hasNonBlank(f.transcriptionText) ? HomeTranscriptionState::available
                                                                : HomeTranscriptionState::unavailable;
    if (const auto count = readInteger(o.value(QLatin1String("wordCount"))))
        f.wordCount = *count;
    else
        f.wordCount = f.transcriptionText ? HomeStatsCalculator::wordCount(*f.transcriptionText) : 0;

    auto d = std::make_shared<Data>();
    d->f = std::move(f);
    d->schemaVersion = schemaVersion;
    fillDerived(*d);
    return HomeDictationSession(std::move(d));
}

bool operator==(const HomeDictationSession& a, const HomeDictationSession& b)
{
    if (a.d_ == b.d_)
        return a.d_->f.duration == b.d_->f.duration; // NaN differs even from itself
    const auto& x = a.d_->f;
    const auto& y = b.d_->f;
    return x.id == y.id && x.startedAt == y.startedAt && x.completedAt == y.completedAt
        && sameText(x.transcriptionText, y.transcriptionText) && x.transcriptionState == y.transcriptionState
        && sameText(x.transcriptionErrorMessage, y.transcriptionErrorMessage)
        && sameText(x.targetAppName, y.targetAppName) && sameText(x.targetAppBundleId, y.targetAppBundleId)
        && sameText(x.insertionAppName, y.insertionAppName) && sameText(x.insertionAppBundleId, y.insertionAppBundleId)
        && x.wordCount == y.wordCount && x.duration == y.duration && x.audioFileURL == y.audioFileURL
        && x.audioChunkURLs == y.audioChunkURLs && x.logFileURL == y.logFileURL
        && sameText(x.usedSTTEngine, y.usedSTTEngine) && a.d_->schemaVersion == b.d_->schemaVersion;
}

HomeTTSSession::HomeTTSSession(QUuid id, QDateTime startedAt, QString text, std::optional<QString> targetAppName,
                               std::optional<QString> targetAppBundleId)
    : d_(std::make_shared<Data>())
{
    d_->id = id;
    d_->startedAt = std::move(startedAt);
    d_->text = std::move(text);
    d_->targetAppName = std::move(targetAppName);
    d_->targetAppBundleId = std::move(targetAppBundleId);
    d_->idText = QStringLiteral("tts-") + uuidText(id);
    d_->startedAtMSecs = d_->startedAt.toMSecsSinceEpoch();
}

const QUuid& HomeTTSSession::id() const
{
    return d_->id;
}
const QDateTime& HomeTTSSession::startedAt() const
{
    return d_->startedAt;
}
const QString& HomeTTSSession::text() const
{
    return d_->text;
}
const std::optional<QString>& HomeTTSSession::targetAppName() const
{
    return d_->targetAppName;
}
const std::optional<QString>& HomeTTSSession::targetAppBundleId() const
{
    return d_->targetAppBundleId;
}
const QString& HomeTTSSession::idText() const
{
    return d_->idText;
}

const QString& HomeTTSSession::collapsedTextPrefix() const
{
    std::call_once(d_->derived.prefixOnce,
                   [this] { d_->derived.prefix = graphemePrefix(d_->text, collapsedPrefixLength); });
    return d_->derived.prefix;
}

bool operator==(const HomeTTSSession& a, const HomeTTSSession& b)
{
    if (a.d_ == b.d_)
        return true;
    return a.d_->id == b.d_->id && a.d_->startedAt == b.d_->startedAt && sameText(a.d_->text, b.d_->text)
        && sameText(a.d_->targetAppName, b.d_->targetAppName)
        && sameText(a.d_->targetAppBundleId, b.d_->targetAppBundleId);
}

std::optional<HomeSessionList> decodeHomeSessionList(const QByteArray& data, QString* error)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        *error = parseError.errorString();
        return std::nullopt;
    }
    if (!document.isArray()) {
        *error = QStringLiteral("the top level is not an array");
        return std::nullopt;
    }
    const QJsonArray entries = document.array();
    HomeSessionList list;
    for (const QJsonValue& entry : entries) {
        try {
            list.sessions.append(HomeDictationSession::fromJson(entry));
        } catch (const fdn::DecodingError&) {
            ++list.dropped;
        }
    }
    return list;
}

QByteArray encodeHomeSessionList(const QList<HomeDictationSession>& sessions)
{
    QJsonArray entries;
    for (const HomeDictationSession& session : sessions)
        entries.append(session.toJson());
    return QJsonDocument(entries).toJson(QJsonDocument::Compact);
}

} // namespace HomeFlow
