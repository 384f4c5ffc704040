// The catalogue voice record and its sub-records, in the one JSON form of service answers, cache
// files and shipped default lists.
#pragma once

#include "Foundation/json.h"
#include "Foundation/raw_value.h"
#include "VMSCore/avatar_presets.h"
#include "VMSCore/plain_values.h"
#include "VMSCore/voice_tag.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <array>
#include <optional>
#include <string_view>
#include <vector>

namespace vms {

enum class VMSVoiceGender { male, female, unspecified };

constexpr std::array<std::string_view, 3> fdnRawValues(const VMSVoiceGender*)
{
    return {"male", "female", "unspecified"};
}

// Timed text marks of a preview clip; times in milliseconds as the service sends them.
struct VMSVoiceSpeechmarks
{
    qint64 start = 0;
    qint64 end = 0;
    QString value;
    std::optional<std::vector<VMSVoiceSpeechmarks>> chunks; // an empty list differs from none
    double startTimeInMilliseconds = 0;
    double endTimeInMilliseconds = 0;

    double startTime() const { return startTimeInMilliseconds / 1000; }
    double endTime() const { return endTimeInMilliseconds / 1000; }
    bool operator==(const VMSVoiceSpeechmarks&) const = default;
};

struct VMSVoicePreview
{
    QUrl url;
    PlainLanguage language;
    std::optional<QString> name;
    std::optional<VMSVoiceSpeechmarks> speechmarks;

    // "fr--https://…".
    QString id() const { return language.id() + QStringLiteral("--") + url.toString(QUrl::FullyEncoded); }
    bool operator==(const VMSVoicePreview&) const = default;
};

struct VMSVoiceStats
{
    std::optional<double> averageRating;
    std::optional<qint64> numberOfRatings;
    std::optional<qint64> numberOfListeners;

    bool operator==(const VMSVoiceStats&) const = default;
};

struct VMSVoiceVersion
{
    QString id;
    QList<VMSVoicePreview> previews;
    std::optional<QString> description;
    std::optional<qint64> intrinsicWpm;

    bool operator==(const VMSVoiceVersion&) const = default;
};

struct VMSVoiceDetails : VMSTagsContaining<VMSVoiceDetails>
{
    QString id;
    QString provider;
    QString name;
    VMSVoiceGender gender = VMSVoiceGender::unspecified;
    QList<VMSVoiceTag> tags;
    VMSVoiceVersion defaultVersion;
    QList<VMSVoiceVersion> alternateVersions;
    PlainLocale plainLocale;
    std::optional<QUrl> avatarURL;
    std::optional<QString> description;
    std::optional<QString> longDescription;
    std::optional<VMSVoiceStats> stats;

    const Locale& locale() const { return plainLocale.locale(); }
    bool operator==(const VMSVoiceDetails& other) const;
};

class VMSVoice : public VMSTagsContaining<VMSVoice>
{
public:
    using Tag = VMSVoiceTag;
    using Gender = VMSVoiceGender;
    using Preview = VMSVoicePreview;
    using Speechmarks = VMSVoiceSpeechmarks;
    using Stats = VMSVoiceStats;
    using Version = VMSVoiceVersion;
    using Details = VMSVoiceDetails;
    using AvatarClientPreset = VMSVoiceAvatarClientPreset;
    using AvatarPreset = VMSVoiceAvatarPreset;

    QString id; // the slug
    QString provider;
    QString name;
    Gender gender = Gender::unspecified;
    QList<Preview> previews;
    QList<Tag> tags;
    PlainLocale plainLocale;
    std::optional<QUrl> avatarURL;
    std::optional<QString> description;
    std::optional<qint64> intrinsicWpm;
    std::optional<Stats> stats;
    // Absent, false and true are three different values; written as "isCloned" only when set.
    std::optional<bool> comesFromPersonalScopeFlag;

    const Locale& locale() const { return plainLocale.locale(); }
    bool comesFromPersonalScope() const { return comesFromPersonalScopeFlag.value_or(false); }
    void setComesFromPersonalScope(bool value) { comesFromPersonalScopeFlag = value; }

    // The avatar with the query items "width" and "height" (whole parts of the sizes).
    std::optional<QUrl> sizedAvatarURL(double width, double height) const;
    std::optional<QUrl> sizedAvatarURL(const AvatarClientPreset& preset) const;
    // The avatar with the query item "class".
    std::optional<QUrl> presetAvatarURL(const AvatarPreset& preset) const;
    std::optional<double> averageRating() const { return stats ? stats->averageRating : std::nullopt; }

    // Built anew on every call.
    static VMSVoice sample();

    bool operator==(const VMSVoice& other) const;
};

size_t qHash(const VMSVoiceSpeechmarks& value, size_t seed = 0);
size_t qHash(const VMSVoicePreview& value, size_t seed = 0);
size_t qHash(const VMSVoiceStats& value, size_t seed = 0);
size_t qHash(const VMSVoiceVersion& value, size_t seed = 0);
size_t qHash(const VMSVoiceDetails& value, size_t seed = 0);
size_t qHash(const VMSVoice& value, size_t seed = 0);

} // namespace vms

#define VMS_DECLARE_CODING(Type)                                                                                       \
    template<>                                                                                                         \
    struct fdn::JsonCoding<vms::Type>                                                                                  \
    {                                                                                                                  \
        static QJsonValue encode(const vms::Type& v, const JsonEncoder& e);                                            \
        static vms::Type decode(const QJsonValue& v, const JsonDecoder& d);                                            \
    };
VMS_DECLARE_CODING(VMSVoiceSpeechmarks)
VMS_DECLARE_CODING(VMSVoicePreview)
VMS_DECLARE_CODING(VMSVoiceStats)
VMS_DECLARE_CODING(VMSVoiceVersion)
VMS_DECLARE_CODING(VMSVoiceDetails)
VMS_DECLARE_CODING(VMSVoice)
#undef VMS_DECLARE_CODING
