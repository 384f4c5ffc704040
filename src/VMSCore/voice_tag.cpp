#include "VMSCore/voice_tag.h"

#include <algorithm>
#include <array>

namespace vms {

#define VMS_NAMED(Type, name, text) const VMSVoiceTag::Type VMSVoiceTag::Type::name{QStringLiteral(text)};
VMS_NAMED(Accent, americanAfricanAmerican, "american-african-american")
VMS_NAMED(Accent, americanNeutral, "american-neutral")
VMS_NAMED(Accent, british, "british")
VMS_NAMED(Accent, australian, "australian")
VMS_NAMED(Accent, indian, "indian")
VMS_NAMED(Accent, nigerian, "nigerian")
VMS_NAMED(Age, teen, "teen")
VMS_NAMED(Age, youngAdult, "young-adult")
VMS_NAMED(Age, middleAged, "middle-aged")
VMS_NAMED(Age, senior, "senior")
VMS_NAMED(Label, realPerson, "real-person")
VMS_NAMED(Label, newVoice, "new-voice")
VMS_NAMED(Label, founder, "founder")
VMS_NAMED(Label, partner, "partner")
VMS_NAMED(Label, narrator, "narrator")
VMS_NAMED(Timbre, angry, "angry")
VMS_NAMED(Timbre, assertiveOrConfident, "assertive-or-confident")
VMS_NAMED(Timbre, bright, "bright")
VMS_NAMED(Timbre, calmOrRelaxed, "calm-or-relaxed")
VMS_NAMED(Timbre, cheerful, "cheerful")
VMS_NAMED(Timbre, deep, "deep")
VMS_NAMED(Timbre, direct, "direct")
VMS_NAMED(Timbre, energetic, "energetic")
VMS_NAMED(Timbre, highPitch, "high-pitch")
VMS_NAMED(Timbre, neutral, "neutral")
VMS_NAMED(Timbre, professional, "professional")
VMS_NAMED(Timbre, relaxed, "relaxed")
VMS_NAMED(Timbre, sad, "sad")
VMS_NAMED(Timbre, surprised, "surprised")
VMS_NAMED(Timbre, warmOrFriendly, "warm-or-friendly")
VMS_NAMED(UseCase, advertisement, "advertisement")
VMS_NAMED(UseCase, animation, "animation")
VMS_NAMED(UseCase, audiobookAndNarration, "audiobook-and-narration")
VMS_NAMED(UseCase, conversational, "conversational")
VMS_NAMED(UseCase, eLearning, "e-learning")
VMS_NAMED(UseCase, meditation, "meditation")
VMS_NAMED(UseCase, moviesActingAndGaming, "movies-acting-and-gaming")
VMS_NAMED(UseCase, socialMedia, "social-media")
#undef VMS_NAMED

namespace {

// In the order of VMSVoiceTag::Kind.
constexpr std::array<QLatin1StringView, 7> kKindNames = {
    QLatin1StringView("accent"),       QLatin1StringView("age"),      QLatin1StringView("label"),
    QLatin1StringView("timbre"),       QLatin1StringView("use-case"), QLatin1StringView("style"),
    QLatin1StringView("content-type"),
};

template<typename T>
QList<T> payloads(const QList<VMSVoiceTag>& tags)
{
    QList<T> result;
    for (const auto& tag : tags) {
        if (const T* value = tag.as<T>())
            result.append(*value);
    }
    return result;
}

template<typename T>
std::optional<T> firstPayload(const QList<VMSVoiceTag>& tags)
{
    for (const auto& tag : tags) {
        if (const T* value = tag.as<T>())
            return *value;
    }
    return std::nullopt;
}

} // namespace

bool VMSVoiceTag::Label::isRoleLabel() const
{
    return rawValue == partner.rawValue || rawValue == founder.rawValue || rawValue == narrator.rawValue;
}

VMSVoiceTag VMSVoiceTag::other(QString text)
{
    return VMSVoiceTag(Value(std::in_place_index<7>, std::move(text)));
}

VMSVoiceTag VMSVoiceTag::fromRawValue(const QString& text)
{
    // Leading colons end empty pieces and are skipped; the next colon splits once.
    qsizetype start = 0;
    while (start < text.size() && text.at(start) == QLatin1Char(':'))
        ++start;
    const qsizetype colon = text.indexOf(QLatin1Char(':'), start);
    if (colon < 0 || colon + 1 >= text.size())
        return other(text);
    const QString kind = text.mid(start, colon - start).trimmed();
    QString value = text.mid(colon + 1).trimmed();
    const auto found = std::find(kKindNames.begin(), kKindNames.end(), kind);
    switch (Kind(found - kKindNames.begin())) {
    case Kind::accent:
        return Accent{value};
    case Kind::age:
        return Age{value};
    case Kind::label:
        return Label{value};
    case Kind::timbre:
        return Timbre{value};
    case Kind::useCase:
        return UseCase{value};
    case Kind::style:
        return Style{value};
    case Kind::contentType:
        return ContentType{value};
    case Kind::other:
        break;
    }
    return other(text);
}

QString VMSVoiceTag::identifier() const
{
    const std::size_t index = m_value.index();
    if (index == std::size_t(Kind::other))
        return std::get<QString>(m_value);
    const QString& payload = std::visit(
        [](const auto& value) -> const QString& {
            if constexpr (std::is_same_v<std::decay_t<decltype(value)>, QString>)
                return value;
            else
                return value.rawValue;
        },
        m_value);
    return kKindNames[index] + QLatin1Char(':') + payload;
}

size_t qHash(const VMSVoiceTag& tag, size_t seed)
{
    return qHash(tag.identifier(), seed);
}

namespace tag_queries {

std::optional<VMSVoiceTag::Accent> accent(const QList<VMSVoiceTag>& tags)
{
    return firstPayload<VMSVoiceTag::Accent>(tags);
}

std::optional<VMSVoiceTag::Age> age(const QList<VMSVoiceTag>& tags)
{
    return firstPayload<VMSVoiceTag::Age>(tags);
}

QList<VMSVoiceTag::Label> labels(const QList<VMSVoiceTag>& tags)
{
    return payloads<VMSVoiceTag::Label>(tags);
}

QList<VMSVoiceTag::Timbre> timbres(const QList<VMSVoiceTag>& tags)
{
    return payloads<VMSVoiceTag::Timbre>(tags);
}

std::optional<VMSVoiceTag::Timbre> timbre(const QList<VMSVoiceTag>& tags)
{
    const auto all = timbres(tags);
    if (all.isEmpty())
        return std::nullopt;
    const size_t hash = qHashRange(tags.begin(), tags.end());
    return all.at(qsizetype(hash % size_t(all.size())));
}

QList<VMSVoiceTag::UseCase> useCases(const QList<VMSVoiceTag>& tags)
{
    return payloads<VMSVoiceTag::UseCase>(tags);
}

QList<VMSVoiceTag::Style> styles(const QList<VMSVoiceTag>& tags)
{
    return payloads<VMSVoiceTag::Style>(tags);
}

QList<VMSVoiceTag::ContentType> contentTypes(const QList<VMSVoiceTag>& tags)
{
    return payloads<VMSVoiceTag::ContentType>(tags);
}

bool hasLabel(const QList<VMSVoiceTag>& tags, const QString& label)
{
    const QString wanted = QStringLiteral("label:") + label;
    for (const auto& tag : tags) {
        if (tag.identifier() == wanted)
            return true;
    }
    return false;
}

} // namespace tag_queries
} // namespace vms

vms::VMSVoiceTag fdn::JsonCoding<vms::VMSVoiceTag>::decode(const QJsonValue& v, const JsonDecoder& d)
{
    return vms::VMSVoiceTag::fromRawValue(JsonCoding<QString>::decode(v, d));
}
