#include "VMSCore/voice.h"

#include <QUrlQuery>

namespace vms {
namespace {

using coding::lenient;
using coding::required;
using coding::strictOptional;

template<typename T>
QJsonValue orNull(const std::optional<T>& value, const fdn::JsonEncoder& encoder)
{
    return value ? encoder.toValue(*value) : QJsonValue(QJsonValue::Null);
}

template<typename T>
size_t hashOptional(const std::optional<T>& value, size_t seed)
{
    return value ? qHashMulti(seed, true, *value) : qHashMulti(seed, false);
}

size_t hashMarks(const std::vector<VMSVoiceSpeechmarks>& marks, size_t seed)
{
    return qHashRange(marks.begin(), marks.end(), seed);
}

// The fields a voice's listing and its details share; the caller adds its own.
template<typename V>
QJsonObject encodeSharedVoiceFields(const V& v, const fdn::JsonEncoder& e)
{
    return QJsonObject{
        {QStringLiteral("slug"), v.id},
        {QStringLiteral("provider"), v.provider},
        {QStringLiteral("name"), v.name},
        {QStringLiteral("locale"), e.toValue(v.plainLocale)},
        {QStringLiteral("gender"), e.toValue(v.gender)},
        {QStringLiteral("avatarUrl"), orNull(v.avatarURL, e)},
        {QStringLiteral("description"), orNull(v.description, e)},
        {QStringLiteral("tags"), e.toValue(v.tags)},
        {QStringLiteral("statistics"), orNull(v.stats, e)},
    };
}

// Read first, so a missing one of these is the error reported.
template<typename V>
void decodeVoiceIdentity(V& v, const QJsonObject& o, const fdn::JsonDecoder& d)
{
    v.id = required<QString>(o, QStringLiteral("slug"), d);
    v.provider = required<QString>(o, QStringLiteral("provider"), d);
    v.name = required<QString>(o, QStringLiteral("name"), d);
    v.gender = required<VMSVoiceGender>(o, QStringLiteral("gender"), d);
}

template<typename V>
void decodeVoiceAvatarAndDescription(V& v, const QJsonObject& o, const fdn::JsonDecoder& d)
{
    v.avatarURL = lenient<QUrl>(o, QStringLiteral("avatarUrl"), d).wrappedValue;
    v.description = lenient<QString>(o, QStringLiteral("description"), d).wrappedValue;
}

} // namespace

bool VMSVoiceDetails::operator==(const VMSVoiceDetails& other) const
{
    return id == other.id && provider == other.provider && name == other.name && gender == other.gender
        && tags == other.tags && defaultVersion == other.defaultVersion && alternateVersions == other.alternateVersions
        && plainLocale == other.plainLocale && avatarURL == other.avatarURL && description == other.description
        && longDescription == other.longDescription && stats == other.stats;
}

bool VMSVoice::operator==(const VMSVoice& other) const
{
    return id == other.id && provider == other.provider && name == other.name && gender == other.gender
        && previews == other.previews && tags == other.tags && plainLocale == other.plainLocale
        && avatarURL == other.avatarURL && description == other.description && intrinsicWpm == other.intrinsicWpm
        && stats == other.stats && comesFromPersonalScopeFlag == other.comesFromPersonalScopeFlag;
}

std::optional<QUrl> VMSVoice::sizedAvatarURL(double width, double height) const
{
    if (!avatarURL)
        return std::nullopt;
    QUrl sized = *avatarURL;
    QUrlQuery query(sized);
    query.addQueryItem(QStringLiteral("width"), QString::number(qint64(width)));
    query.addQueryItem(QStringLiteral("height"), QString::number(qint64(height)));
    sized.setQuery(query);
    return sized;
}

std::optional<QUrl> VMSVoice::sizedAvatarURL(const AvatarClientPreset& preset) const
{
    const QSizeF size = preset.size();
    return sizedAvatarURL(size.width(), size.height());
}

std::optional<QUrl> VMSVoice::presetAvatarURL(const AvatarPreset& preset) const
{
    if (!avatarURL)
        return std::nullopt;
    QUrl url = *avatarURL;
    QUrlQuery query(url);
    query.addQueryItem(QStringLiteral("class"), preset.className);
    url.setQuery(query);
    return url;
}

VMSVoice VMSVoice::sample()
{
    const QString host = QStringLiteral("https://cdn.voices.vorela.app");
    VMSVoice voice;
    voice.id = QStringLiteral("amelia");
    voice.name = QStringLiteral("Amelia");
    voice.provider = QStringLiteral("vorela");
    voice.gender = Gender::male;
    voice.plainLocale = PlainLocale(Locale(QStringLiteral("en-US")));
    voice.avatarURL = QUrl(host + QStringLiteral("/avatars/6F1C2A8E-3B4D-4E5F-9A0B-1C2D3E4F5A6B.webp"));
    for (const char* language : {"en", "fr", "es"}) {
        const QString code = QString::fromLatin1(language);
        voice.previews.append(
            Preview{QUrl(host + QStringLiteral("/previews/amelia-sample/") + code + QStringLiteral(".mp3")),
                    PlainLanguage{Language(code)}, std::nullopt, std::nullopt});
    }
    voice.tags = {Tag::Accent::americanNeutral, Tag::Age::youngAdult,         Tag::Timbre::cheerful,
                  Tag::Timbre::energetic,       Tag::Timbre::neutral,         Tag::Timbre::warmOrFriendly,
                  Tag::UseCase::advertisement,  Tag::UseCase::conversational, Tag::UseCase::eLearning,
                  Tag::UseCase::socialMedia};
    return voice;
}

size_t qHash(const VMSVoiceSpeechmarks& value, size_t seed)
{
    seed = qHashMulti(seed, value.start, value.end, value.value);
    seed = value.chunks ? hashMarks(*value.chunks, qHashMulti(seed, true)) : qHashMulti(seed, false);
    return qHashMulti(seed, value.startTimeInMilliseconds, value.endTimeInMilliseconds);
}

size_t qHash(const VMSVoicePreview& value, size_t seed)
{
    seed = qHashMulti(seed, value.url, value.language);
    seed = hashOptional(value.name, seed);
    return hashOptional(value.speechmarks, seed);
}

size_t qHash(const VMSVoiceStats& value, size_t seed)
{
    seed = hashOptional(value.averageRating, seed);
    seed = hashOptional(value.numberOfRatings, seed);
    return hashOptional(value.numberOfListeners, seed);
}

size_t qHash(const VMSVoiceVersion& value, size_t seed)
{
    seed = qHashMulti(seed, value.id, value.previews);
    seed = hashOptional(value.description, seed);
    return hashOptional(value.intrinsicWpm, seed);
}

size_t qHash(const VMSVoiceDetails& value, size_t seed)
{
    seed = qHashMulti(seed, value.id, value.provider, value.name, fdn::rawValue(value.gender), value.tags,
                      value.defaultVersion, value.alternateVersions, value.plainLocale);
    seed = hashOptional(value.avatarURL, seed);
    seed = hashOptional(value.description, seed);
    seed = hashOptional(value.longDescription, seed);
    return hashOptional(value.stats, seed);
}

size_t qHash(const VMSVoice& value, size_t seed)
{
    seed = qHashMulti(seed, value.id, value.provider, value.name, fdn::rawValue(value.gender), value.previews,
                      value.tags, value.plainLocale);
    seed = hashOptional(value.avatarURL, seed);
    seed = hashOptional(value.description, seed);
    seed = hashOptional(value.intrinsicWpm, seed);
    seed = hashOptional(value.stats, seed);
    return hashOptional(value.comesFromPersonalScopeFlag, seed);
}

} // namespace vms

using namespace vms;

QJsonValue fdn::JsonCoding<VMSVoiceSpeechmarks>::encode(const VMSVoiceSpeechmarks& v, const JsonEncoder& e)
{
    QJsonObject object{
        {QStringLiteral("startTime"), v.startTimeInMilliseconds},
        {QStringLiteral("endTime"), v.endTimeInMilliseconds},
        {QStringLiteral("start"), v.start},
        {QStringLiteral("end"), v.end},
        {QStringLiteral("value"), v.value},
    };
    if (v.chunks)
        object.insert(QStringLiteral("chunks"), e.toValue(*v.chunks));
    return object;
}

VMSVoiceSpeechmarks fdn::JsonCoding<VMSVoiceSpeechmarks>::decode(const QJsonValue& v, const JsonDecoder& d)
{
    const QJsonObject o = coding::requireObject(v);
    VMSVoiceSpeechmarks marks;
    marks.start = required<qint64>(o, QStringLiteral("start"), d);
    marks.end = required<qint64>(o, QStringLiteral("end"), d);
    marks.value = required<QString>(o, QStringLiteral("value"), d);
    marks.chunks = strictOptional<std::vector<VMSVoiceSpeechmarks>>(o, QStringLiteral("chunks"), d);
    marks.startTimeInMilliseconds = required<double>(o, QStringLiteral("startTime"), d);
    marks.endTimeInMilliseconds = required<double>(o, QStringLiteral("endTime"), d);
    return marks;
}

QJsonValue fdn::JsonCoding<VMSVoicePreview>::encode(const VMSVoicePreview& v, const JsonEncoder& e)
{
    return QJsonObject{
        {QStringLiteral("language"), e.toValue(v.language)},
        {QStringLiteral("previewUrl"), e.toValue(v.url)},
        {QStringLiteral("context"), orNull(v.name, e)},
        {QStringLiteral("speechmarks"), orNull(v.speechmarks, e)},
    };
}

VMSVoicePreview fdn::JsonCoding<VMSVoicePreview>::decode(const QJsonValue& v, const JsonDecoder& d)
{
    const QJsonObject o = coding::requireObject(v);
    VMSVoicePreview preview;
    preview.url = required<QUrl>(o, QStringLiteral("previewUrl"), d);
    preview.language = required<PlainLanguage>(o, QStringLiteral("language"), d);
    preview.name = lenient<QString>(o, QStringLiteral("context"), d).wrappedValue;
    preview.speechmarks = lenient<VMSVoiceSpeechmarks>(o, QStringLiteral("speechmarks"), d).wrappedValue;
    return preview;
}

QJsonValue fdn::JsonCoding<VMSVoiceStats>::encode(const VMSVoiceStats& v, const JsonEncoder& e)
{
    return QJsonObject{
        {QStringLiteral("avgRatings"), orNull(v.averageRating, e)},
        {QStringLiteral("numRatings"), orNull(v.numberOfRatings, e)},
        {QStringLiteral("numListens"), orNull(v.numberOfListeners, e)},
    };
}

VMSVoiceStats fdn::JsonCoding<VMSVoiceStats>::decode(const QJsonValue& v, const JsonDecoder& d)
{
    const QJsonObject o = coding::requireObject(v);
    return {lenient<double>(o, QStringLiteral("avgRatings"), d).wrappedValue,
            lenient<qint64>(o, QStringLiteral("numRatings"), d).wrappedValue,
            lenient<qint64>(o, QStringLiteral("numListens"), d).wrappedValue};
}

QJsonValue fdn::JsonCoding<VMSVoiceVersion>::encode(const VMSVoiceVersion& v, const JsonEncoder& e)
{
    return QJsonObject{
        {QStringLiteral("slug"), v.id},
        {QStringLiteral("description"), orNull(v.description, e)},
        {QStringLiteral("previews"), e.toValue(v.previews)},
        {QStringLiteral("intrinsicWpm"), orNull(v.intrinsicWpm, e)},
    };
}

VMSVoiceVersion fdn::JsonCoding<VMSVoiceVersion>::decode(const QJsonValue& v, const JsonDecoder& d)
{
    const QJsonObject o = coding::requireObject(v);
    VMSVoiceVersion version;
    version.id = required<QString>(o, QStringLiteral("slug"), d);
    version.previews = required<QList<VMSVoicePreview>>(o, QStringLiteral("previews"), d);
    version.description = lenient<QString>(o, QStringLiteral("description"), d).wrappedValue;
    version.intrinsicWpm = lenient<qint64>(o, QStringLiteral("intrinsicWpm"), d).wrappedValue;
    return version;
}

QJsonValue fdn::JsonCoding<VMSVoiceDetails>::encode(const VMSVoiceDetails& v, const JsonEncoder& e)
{
    QJsonObject object = encodeSharedVoiceFields(v, e);
    object.insert(QStringLiteral("longDescription"), orNull(v.longDescription, e));
    object.insert(QStringLiteral("defaultVersion"), e.toValue(v.defaultVersion));
    object.insert(QStringLiteral("alternateVersions"), e.toValue(v.alternateVersions));
    return object;
}

VMSVoiceDetails fdn::JsonCoding<VMSVoiceDetails>::decode(const QJsonValue& v, const JsonDecoder& d)
{
    const QJsonObject o = coding::requireObject(v);
    VMSVoiceDetails details;
    decodeVoiceIdentity(details, o, d);
    details.tags = required<QList<VMSVoiceTag>>(o, QStringLiteral("tags"), d);
    details.defaultVersion = required<VMSVoiceVersion>(o, QStringLiteral("defaultVersion"), d);
    details.alternateVersions = required<QList<VMSVoiceVersion>>(o, QStringLiteral("alternateVersions"), d);
    details.plainLocale = required<PlainLocale>(o, QStringLiteral("locale"), d);
    decodeVoiceAvatarAndDescription(details, o, d);
    details.longDescription = lenient<QString>(o, QStringLiteral("longDescription"), d).wrappedValue;
    details.stats = lenient<VMSVoiceStats>(o, QStringLiteral("statistics"), d).wrappedValue;
    return details;
}

QJsonValue fdn::JsonCoding<VMSVoice>::encode(const VMSVoice& v, const JsonEncoder& e)
{
    QJsonObject object = encodeSharedVoiceFields(v, e);
    object.insert(QStringLiteral("previews"), e.toValue(v.previews));
    object.insert(QStringLiteral("intrinsicWpm"), orNull(v.intrinsicWpm, e));
    if (v.comesFromPersonalScopeFlag)
        object.insert(QStringLiteral("isCloned"), *v.comesFromPersonalScopeFlag);
    return object;
}

VMSVoice fdn::JsonCoding<VMSVoice>::decode(const QJsonValue& v, const JsonDecoder& d)
{
    const QJsonObject o = coding::requireObject(v);
    VMSVoice voice;
    decodeVoiceIdentity(voice, o, d);
    voice.previews = required<QList<VMSVoicePreview>>(o, QStringLiteral("previews"), d);
    voice.tags = required<QList<VMSVoiceTag>>(o, QStringLiteral("tags"), d);
    voice.plainLocale = required<PlainLocale>(o, QStringLiteral("locale"), d);
    decodeVoiceAvatarAndDescription(voice, o, d);
    voice.intrinsicWpm = lenient<qint64>(o, QStringLiteral("intrinsicWpm"), d).wrappedValue;
    voice.stats = lenient<VMSVoiceStats>(o, QStringLiteral("statistics"), d).wrappedValue;
    voice.comesFromPersonalScopeFlag = strictOptional<bool>(o, QStringLiteral("isCloned"), d);
    return voice;
}
