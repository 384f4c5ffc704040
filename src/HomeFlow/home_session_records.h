#pragma once
// The records of the Home history and the picture of a dictation still running. Dictation
// records share their immutable fields, so lists of them copy cheaply; the texts derived from a
// record (the collapsed prefix, its local day and time text) are worked out once per record.

#include <QByteArray>
#include <QDateTime>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <cstdint>
#include <memory>
#include <optional>
#include <variant>

namespace HomeFlow {

enum class HomeTranscriptionState { available, unavailable, emptyText, failed };

QString rawValue(HomeTranscriptionState state);
// Exact and case-sensitive.
std::optional<HomeTranscriptionState> homeTranscriptionStateFromRawValue(const QString& raw);
// Any other string reads as `unavailable`; a value that is not a string throws fdn::DecodingError.
HomeTranscriptionState decodeHomeTranscriptionState(const QJsonValue& value);
size_t qHash(HomeTranscriptionState state, size_t seed = 0) noexcept;

// The sixteen values a new dictation record is made from, in the record's field order.
struct HomeDictationSessionFields
{
    QUuid id;
    QDateTime startedAt;
    std::optional<QDateTime> completedAt;
    std::optional<QString> transcriptionText;
    HomeTranscriptionState transcriptionState = HomeTranscriptionState::unavailable;
    std::optional<QString> transcriptionErrorMessage;
    std::optional<QString> targetAppName;
    std::optional<QString> targetAppBundleId;
    std::optional<QString> insertionAppName;
    std::optional<QString> insertionAppBundleId;
    std::int64_t wordCount = 0;
    std::optional<double> duration;
    std::optional<QUrl> audioFileURL;
    QList<QUrl> audioChunkURLs;
    std::optional<QUrl> logFileURL;
    std::optional<QString> usedSTTEngine;
};

class HomeDictationSession
{
public:
    static constexpr std::int64_t currentSchemaVersion = 2;

    // A record of the current schema version.
    explicit HomeDictationSession(HomeDictationSessionFields fields);
    // An empty record (null id), for containers that need a default value.
    HomeDictationSession() : HomeDictationSession(HomeDictationSessionFields{}) {}

    const QUuid& id() const;
    const QDateTime& startedAt() const;
    const std::optional<QDateTime>& completedAt() const;
    const std::optional<QString>& transcriptionText() const;
    HomeTranscriptionState transcriptionState() const;
    const std::optional<QString>& transcriptionErrorMessage() const;
    const std::optional<QString>& targetAppName() const;
    const std::optional<QString>& targetAppBundleId() const;
    const std::optional<QString>& insertionAppName() const;
    const std::optional<QString>& insertionAppBundleId() const;
    std::int64_t wordCount() const;
    const std::optional<double>& duration() const;
    const std::optional<QUrl>& audioFileURL() const;
    const QList<QUrl>& audioChunkURLs() const;
    const std::optional<QUrl>& logFileURL() const;
    const std::optional<QString>& usedSTTEngine() const;
    std::int64_t schemaVersion() const;

    bool hasTranscriptText() const;
    bool hasAudioChunks() const;
    // Retry has audio to read: the chunks, or the whole recording (all a finished dictation keeps).
    bool canRetryTranscript() const;
    bool hasSessionReport() const;
    bool hasContent() const;
    std::optional<QString> displayAppName() const;
    std::optional<QString> displayAppBundleId() const;

    // A copy with the given state, stamped with the current schema version.
    HomeDictationSession withTranscriptionState(HomeTranscriptionState state) const;

    // The upper-case canonical UUID text, the record's item id.
    const QString& idText() const;
    // The transcript cut to its first 1,200 user-perceived characters (empty without a text).
    const QString& collapsedTranscriptPrefix() const;

    // One JSON object. A non-finite duration has no JSON number and is written absent.
    QJsonValue toJson() const;
    QByteArray encode() const;
    // Throws fdn::DecodingError when the value is no object or "id" or "startedAt" is unreadable;
    // every other field falls back to its default.
    static HomeDictationSession fromJson(const QJsonValue& value);

    friend bool operator==(const HomeDictationSession& a, const HomeDictationSession& b);

    struct Data;
    // The record's shared storage, for the derived-text caches.
    const Data& data() const { return *d_; }

private:
    explicit HomeDictationSession(std::shared_ptr<Data> d) : d_(std::move(d)) {}
    std::shared_ptr<Data> d_;
};

// The file of sessions Home keeps for its first page: a JSON array of sessions. Rows that do not
// read back are passed over and counted; the file itself is refused, with the reason in
// `error`, when it is not JSON or not an array.
struct HomeSessionList
{
    QList<HomeDictationSession> sessions;
    qsizetype dropped = 0;
};
std::optional<HomeSessionList> decodeHomeSessionList(const QByteArray& data, QString* error);
QByteArray encodeHomeSessionList(const QList<HomeDictationSession>& sessions);

class HomeTTSSession
{
public:
    // An empty record (null id), for containers that need a default value.
    HomeTTSSession() : HomeTTSSession(QUuid(), QDateTime(), QString()) {}
    HomeTTSSession(QUuid id, QDateTime startedAt, QString text, std::optional<QString> targetAppName = std::nullopt,
                   std::optional<QString> targetAppBundleId = std::nullopt);

    const QUuid& id() const;
    const QDateTime& startedAt() const;
    const QString& text() const;
    const std::optional<QString>& targetAppName() const;
    const std::optional<QString>& targetAppBundleId() const;

    // "tts-" followed by the upper-case UUID text.
    const QString& idText() const;
    const QString& collapsedTextPrefix() const;

    friend bool operator==(const HomeTTSSession& a, const HomeTTSSession& b);

    struct Data;
    const Data& data() const { return *d_; }

private:
    std::shared_ptr<Data> d_;
};

struct ActiveDictationPhase
{
    struct Succeeded
    {
        QString transcription;
        bool operator==(const Succeeded&) const = default;
    };
    enum class Simple { dictating, cancelled, processing, failed };

    static ActiveDictationPhase succeeded(QString transcription) { return {Succeeded{std::move(transcription)}}; }
    static ActiveDictationPhase dictating() { return {Simple::dictating}; }
    static ActiveDictationPhase cancelled() { return {Simple::cancelled}; }
    static ActiveDictationPhase processing() { return {Simple::processing}; }
    static ActiveDictationPhase failed() { return {Simple::failed}; }

    bool is(Simple s) const { return std::holds_alternative<Simple>(value) && std::get<Simple>(value) == s; }
    // The final text when succeeded.
    const QString* transcription() const
    {
        const auto* s = std::get_if<Succeeded>(&value);
        return s ? &s->transcription : nullptr;
    }

    std::variant<Succeeded, Simple> value;
    bool operator==(const ActiveDictationPhase&) const = default;
};

enum class ActiveDictationMode { handsFree, hold };

struct ActiveDictationSnapshot
{
    ActiveDictationPhase phase;
    std::optional<QString> appName;
    std::optional<QString> bundleId;
    std::optional<QString> partialText;
    QString formattedTime;
    ActiveDictationMode activationMode = ActiveDictationMode::handsFree;

    bool operator==(const ActiveDictationSnapshot&) const = default;
};

// Upper-case canonical text, without braces.
QString uuidText(const QUuid& id);
// White space and line breaks at both ends removed (QChar::isSpace).
QStringView trimmedWhiteSpace(QStringView text);

} // namespace HomeFlow
