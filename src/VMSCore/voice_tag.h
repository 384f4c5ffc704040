// Catalogue tags: a kind name, a colon and a value ("accent:british"); any other text is a tag of its own.
#pragma once

#include "Foundation/json.h"

#include <QList>
#include <QString>

#include <optional>
#include <variant>

namespace vms {

#define VMS_TAG_VALUE_TYPE_BODY(Name)                                                                                  \
    QString rawValue;                                                                                                  \
    const QString& id() const                                                                                          \
    {                                                                                                                  \
        return rawValue;                                                                                               \
    }                                                                                                                  \
    bool operator==(const Name&) const = default;

class VMSVoiceTag
{
public:
    struct Accent
    {
        VMS_TAG_VALUE_TYPE_BODY(Accent)
        static const Accent americanAfricanAmerican, americanNeutral, british, australian, indian, nigerian;
    };
    struct Age
    {
        VMS_TAG_VALUE_TYPE_BODY(Age)
        static const Age teen, youngAdult, middleAged, senior;
    };
    struct Label
    {
        VMS_TAG_VALUE_TYPE_BODY(Label)
        static const Label realPerson, newVoice, founder, partner, narrator;
        // "partner", "founder" or "narrator".
        bool isRoleLabel() const;
    };
    struct Timbre
    {
        VMS_TAG_VALUE_TYPE_BODY(Timbre)
        static const Timbre angry, assertiveOrConfident, bright, calmOrRelaxed, cheerful, deep, direct, energetic,
            highPitch, neutral, professional, relaxed, sad, surprised, warmOrFriendly;
    };
    struct UseCase
    {
        VMS_TAG_VALUE_TYPE_BODY(UseCase)
        static const UseCase advertisement, animation, audiobookAndNarration, conversational, eLearning, meditation,
            moviesActingAndGaming, socialMedia;
    };
    // Values come from the service only.
    struct Style
    {
        VMS_TAG_VALUE_TYPE_BODY(Style)
    };
    struct ContentType
    {
        VMS_TAG_VALUE_TYPE_BODY(ContentType)
    };

    enum class Kind { accent, age, label, timbre, useCase, style, contentType, other };
    using Value = std::variant<Accent, Age, Label, Timbre, UseCase, Style, ContentType, QString>;

    VMSVoiceTag() : m_value(QString()) {}
    VMSVoiceTag(Accent value) : m_value(std::move(value)) {}
    VMSVoiceTag(Age value) : m_value(std::move(value)) {}
    VMSVoiceTag(Label value) : m_value(std::move(value)) {}
    VMSVoiceTag(Timbre value) : m_value(std::move(value)) {}
    VMSVoiceTag(UseCase value) : m_value(std::move(value)) {}
    VMSVoiceTag(Style value) : m_value(std::move(value)) {}
    VMSVoiceTag(ContentType value) : m_value(std::move(value)) {}
    static VMSVoiceTag other(QString text);
    // Never fails: a text without a known kind is `other`, unchanged.
    static VMSVoiceTag fromRawValue(const QString& text);

    Kind kind() const { return Kind(m_value.index()); }
    const Value& value() const { return m_value; }
    template<typename T>
    const T* as() const
    {
        return std::get_if<T>(&m_value);
    }

    QString identifier() const;
    QString rawValue() const { return identifier(); }
    QString id() const { return identifier(); }

    // By identifier: an `other` text can equal a kind tag.
    bool operator==(const VMSVoiceTag& other) const { return identifier() == other.identifier(); }

private:
    explicit VMSVoiceTag(Value value) : m_value(std::move(value)) {}
    Value m_value;
};

#undef VMS_TAG_VALUE_TYPE_BODY

size_t qHash(const VMSVoiceTag& tag, size_t seed = 0);

namespace tag_queries {
std::optional<VMSVoiceTag::Accent> accent(const QList<VMSVoiceTag>& tags);
std::optional<VMSVoiceTag::Age> age(const QList<VMSVoiceTag>& tags);
QList<VMSVoiceTag::Label> labels(const QList<VMSVoiceTag>& tags);
QList<VMSVoiceTag::Timbre> timbres(const QList<VMSVoiceTag>& tags);
std::optional<VMSVoiceTag::Timbre> timbre(const QList<VMSVoiceTag>& tags);
QList<VMSVoiceTag::UseCase> useCases(const QList<VMSVoiceTag>& tags);
QList<VMSVoiceTag::Style> styles(const QList<VMSVoiceTag>& tags);
QList<VMSVoiceTag::ContentType> contentTypes(const QList<VMSVoiceTag>& tags);
bool hasLabel(const QList<VMSVoiceTag>& tags, const QString& label);
} // namespace tag_queries

// The tag queries of every type with a public `tags` list.
template<typename Derived>
class VMSTagsContaining
{
public:
    std::optional<VMSVoiceTag::Accent> accent() const { return tag_queries::accent(list()); }
    std::optional<VMSVoiceTag::Age> age() const { return tag_queries::age(list()); }
    QList<VMSVoiceTag::Label> labels() const { return tag_queries::labels(list()); }
    std::optional<VMSVoiceTag::Label> roleLabel() const
    {
        for (const auto& label : labels()) {
            if (label.isRoleLabel())
                return label;
        }
        return std::nullopt;
    }
    QList<VMSVoiceTag::Timbre> timbres() const { return tag_queries::timbres(list()); }
    // One of `timbres`, the same for equal tag lists during a run.
    std::optional<VMSVoiceTag::Timbre> timbre() const { return tag_queries::timbre(list()); }
    QList<VMSVoiceTag::UseCase> useCases() const { return tag_queries::useCases(list()); }
    QList<VMSVoiceTag::Style> styles() const { return tag_queries::styles(list()); }
    QList<VMSVoiceTag::ContentType> contentTypes() const { return tag_queries::contentTypes(list()); }
    bool hasLabel(const QString& label) const { return tag_queries::hasLabel(list(), label); }
    bool isRealPerson() const { return hasLabel(QStringLiteral("real-person")); }
    bool isNewVoice() const { return hasLabel(QStringLiteral("new-voice")); }

private:
    const QList<VMSVoiceTag>& list() const { return static_cast<const Derived&>(*this).tags; }
};

} // namespace vms

template<>
struct fdn::JsonCoding<vms::VMSVoiceTag>
{
    static QJsonValue encode(const vms::VMSVoiceTag& v, const JsonEncoder&) { return v.identifier(); }
    static vms::VMSVoiceTag decode(const QJsonValue& v, const JsonDecoder&);
};

#define VMS_TAG_VALUE_CODING(Name)                                                                                     \
    template<>                                                                                                         \
    struct fdn::JsonCoding<vms::VMSVoiceTag::Name>                                                                     \
    {                                                                                                                  \
        static QJsonValue encode(const vms::VMSVoiceTag::Name& v, const JsonEncoder&) { return v.rawValue; }           \
        static vms::VMSVoiceTag::Name decode(const QJsonValue& v, const JsonDecoder& d)                                \
        {                                                                                                              \
            return {JsonCoding<QString>::decode(v, d)};                                                                \
        }                                                                                                              \
    };
VMS_TAG_VALUE_CODING(Accent)
VMS_TAG_VALUE_CODING(Age)
VMS_TAG_VALUE_CODING(Label)
VMS_TAG_VALUE_CODING(Timbre)
VMS_TAG_VALUE_CODING(UseCase)
VMS_TAG_VALUE_CODING(Style)
VMS_TAG_VALUE_CODING(ContentType)
#undef VMS_TAG_VALUE_CODING

namespace vms {
#define VMS_TAG_VALUE_HASH(Name)                                                                                       \
    inline size_t qHash(const VMSVoiceTag::Name& value, size_t seed = 0)                                               \
    {                                                                                                                  \
        return qHash(value.rawValue, seed);                                                                            \
    }
VMS_TAG_VALUE_HASH(Accent)
VMS_TAG_VALUE_HASH(Age)
VMS_TAG_VALUE_HASH(Label)
VMS_TAG_VALUE_HASH(Timbre)
VMS_TAG_VALUE_HASH(UseCase)
VMS_TAG_VALUE_HASH(Style)
VMS_TAG_VALUE_HASH(ContentType)
#undef VMS_TAG_VALUE_HASH
} // namespace vms
