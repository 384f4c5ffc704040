#pragma once
// The entries of the history list, the identity of a visible row and the display record of
// each row.

#include "HomeFlow/home_session_records.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <functional>
#include <optional>
#include <variant>

namespace HomeFlow {

class HomeListItem
{
public:
    struct Header
    {
        QString dayKey;
        QString label;
        bool isRelativeDay = false;
        bool operator==(const Header&) const = default;
    };
    struct ActiveDictation
    {
        ActiveDictationSnapshot snapshot;
        bool operator==(const ActiveDictation&) const = default;
    };
    struct Session
    {
        HomeDictationSession session;
        QString formattedTime;
        QString id;
        bool operator==(const Session&) const = default;
    };
    struct TTSSession
    {
        HomeTTSSession session;
        QString formattedTime;
        QString id;
        bool operator==(const TTSSession&) const = default;
    };
    enum class Kind { header, activeDictation, session, ttsSession };

    static HomeListItem header(QString dayKey, QString label, bool isRelativeDay);
    static HomeListItem activeDictation(ActiveDictationSnapshot snapshot);
    static HomeListItem session(HomeDictationSession session, QString formattedTime, QString id);
    static HomeListItem ttsSession(HomeTTSSession session, QString formattedTime, QString id);

    Kind kind() const { return static_cast<Kind>(value_.index()); }
    // "h-" + day key, "active-dictation", or the session item's id.
    QString id() const;

    const Header* asHeader() const { return std::get_if<Header>(&value_); }
    const ActiveDictation* asActiveDictation() const { return std::get_if<ActiveDictation>(&value_); }
    const Session* asSession() const { return std::get_if<Session>(&value_); }
    const TTSSession* asTTSSession() const { return std::get_if<TTSSession>(&value_); }

    bool operator==(const HomeListItem&) const = default;

private:
    template<typename T>
    explicit HomeListItem(T v) : value_(std::move(v))
    {
    }
    std::variant<Header, ActiveDictation, Session, TTSSession> value_;
};

struct HomeRowKey
{
    enum class Kind : std::uint8_t { header, dictation, tts };

    static HomeRowKey header(std::int32_t dayOrdinal) { return {Kind::header, dayOrdinal, {}}; }
    static HomeRowKey dictation(const QUuid& id) { return {Kind::dictation, 0, id}; }
    static HomeRowKey tts(const QUuid& id) { return {Kind::tts, 0, id}; }

    // year × 10000 + month × 100 + day for a valid "y-m-d" key, else a negative hash of its text.
    static std::int32_t dayOrdinal(QStringView dayKey);

    Kind kind = Kind::header;
    std::int32_t ordinal = 0; // header rows only
    QUuid sessionId; // session rows only

    bool operator==(const HomeRowKey&) const = default;
};

size_t qHash(const HomeRowKey& key, size_t seed = 0) noexcept;

struct HomeRowHeaderContent
{
    QString label;
    bool isRelativeDay = false;
    bool operator==(const HomeRowHeaderContent&) const = default;
};

struct HomeRowDisplay
{
    using HeaderContent = HomeRowHeaderContent;
    using Content = std::variant<HeaderContent, HomeDictationSession, HomeTTSSession>;

    struct Rows
    {
        QList<HomeRowKey> keys;
        QHash<HomeRowKey, HomeRowDisplay> displays;
    };

    HomeRowKey key;
    QString itemId;
    QString dayKey;
    bool isFirstInDay = false;
    bool isLastInDay = false;
    QString formattedTime;
    QString collapsedTranscriptPrefix;
    bool hasAudio = false;
    bool hasLog = false;
    bool hasSessionReport = false;
    bool hasTranscriptText = false;
    bool canRetryTranscript = false;
    std::optional<QString> displayAppName;
    std::optional<QString> displayAppBundleId;
    Content content;
    std::optional<double> collapsedHeight;

    // The rows of `items` in display order; the first row of a key wins.
    static Rows makeRows(const QList<HomeListItem>& items);
    // The same rows, taking over the unchanged ones of `shown` (rows an earlier call made) instead
    // of copying their texts again. `changed` tells whether the result differs from `shown`.
    static Rows makeRows(const QList<HomeListItem>& items, QHash<HomeRowKey, HomeRowDisplay> shown, bool& changed);

    bool operator==(const HomeRowDisplay&) const = default;
};

// How many user-perceived characters the collapsed text of a row keeps.
inline constexpr int collapsedPrefixLength = 1200;
// `text` cut after its `count`-th extended grapheme cluster.
QString graphemePrefix(const QString& text, int count);

} // namespace HomeFlow

template<>
struct std::hash<HomeFlow::HomeRowKey>
{
    size_t operator()(const HomeFlow::HomeRowKey& key) const noexcept { return HomeFlow::qHash(key); }
};
