#include "VMSCore/voice_requests.h"

namespace vms {
namespace {

QString nested(const QString& prefix, const QString& name)
{
    return prefix.isEmpty() ? name : prefix + QLatin1Char('[') + name + QLatin1Char(']');
}

QString indexed(const QString& name, qsizetype index)
{
    return name + QLatin1Char('[') + QString::number(index) + QLatin1Char(']');
}

void appendTags(QList<VMSFormPart>& parts, const QList<VMSVoiceTag>& tags)
{
    for (qsizetype i = 0; i < tags.size(); ++i)
        parts.append({indexed(QStringLiteral("tags"), i), tags[i].identifier()});
}

void appendPreviews(QList<VMSFormPart>& parts, const QList<VMSVoicePreviewRequest>& previews)
{
    for (qsizetype i = 0; i < previews.size(); ++i)
        parts.append(previews[i].formParts(indexed(QStringLiteral("previews"), i)));
}

void appendAvatar(QList<VMSFormPart>& parts, const std::optional<QImage>& avatar, const QSizeF& maxSize)
{
    if (avatar)
        parts.append({QStringLiteral("avatarFile"), VMSFormPart::Avatar{*avatar, maxSize}});
}

template<typename T>
size_t hashOptional(const std::optional<T>& value, size_t seed)
{
    return value ? qHashMulti(seed, true, *value) : qHashMulti(seed, false);
}

size_t hashImage(const std::optional<QImage>& image, size_t seed)
{
    if (!image)
        return qHashMulti(seed, false);
    // By pixels, as equality compares them.
    return qHashBits(image->constBits(), size_t(image->sizeInBytes()),
                     qHashMulti(seed, true, image->width(), image->height()));
}

} // namespace

QList<VMSFormPart> VMSVoicePreviewRequest::formParts(const QString& prefix) const
{
    QList<VMSFormPart> parts{{nested(prefix, QStringLiteral("language")), languageCode(language)},
                             {nested(prefix, QStringLiteral("greeting")), greeting}};
    if (url)
        parts.append({nested(prefix, QStringLiteral("previewUrl")), url->toString(QUrl::FullyEncoded)});
    return parts;
}

QList<VMSFormPart> VMSCreateVoiceRequest::Consent::formParts(const QString& prefix) const
{
    return {{nested(prefix, QStringLiteral("email")), email}, {nested(prefix, QStringLiteral("fullName")), fullName}};
}

QList<VMSFormPart> VMSCreateVoiceRequest::formParts() const
{
    QList<VMSFormPart> parts{{QStringLiteral("name"), name},
                             {QStringLiteral("locale"), locale.bcp47Identifier()},
                             {QStringLiteral("gender"), fdn::rawValue(gender)}};
    if (description)
        parts.append({QStringLiteral("description"), *description});
    appendTags(parts, tags);
    appendPreviews(parts, previews);
    parts.append(consent.formParts(QStringLiteral("consent")));
    appendAvatar(parts, avatar, maxAvatarSize);
    parts.append({QStringLiteral("sampleFile"),
                  VMSFormPart::File{QStringLiteral("sample.mp3"), QStringLiteral("audio/mpeg"), sample}});
    return parts;
}

QList<VMSFormPart> VMSEditVoiceRequest::formParts() const
{
    QList<VMSFormPart> parts;
    if (name)
        parts.append({QStringLiteral("name"), *name});
    if (locale)
        parts.append({QStringLiteral("locale"), locale->bcp47Identifier()});
    if (gender)
        parts.append({QStringLiteral("gender"), fdn::rawValue(*gender)});
    if (description)
        parts.append({QStringLiteral("description"), *description});
    if (tags)
        appendTags(parts, *tags);
    if (previews)
        appendPreviews(parts, *previews);
    appendAvatar(parts, avatar, maxAvatarSize);
    return parts;
}

size_t qHash(const VMSVoicePreviewRequest& value, size_t seed)
{
    seed = qHashMulti(seed, value.language, value.greeting);
    return hashOptional(value.url, seed);
}

size_t qHash(const VMSCreateVoiceRequest::Consent& value, size_t seed)
{
    return qHashMulti(seed, value.email, value.fullName);
}

size_t qHash(const VMSCreateVoiceRequest& value, size_t seed)
{
    seed = qHashMulti(seed, value.name, value.locale, fdn::rawValue(value.gender));
    seed = hashOptional(value.description, seed);
    seed = qHashMulti(seed, value.tags, value.previews);
    seed = hashImage(value.avatar, seed);
    return qHashMulti(seed, value.maxAvatarSize.width(), value.maxAvatarSize.height(), value.sample, value.consent);
}

size_t qHash(const VMSEditVoiceRequest& value, size_t seed)
{
    seed = hashOptional(value.name, seed);
    seed = hashOptional(value.locale, seed);
    seed = value.gender ? qHashMulti(seed, true, fdn::rawValue(*value.gender)) : qHashMulti(seed, false);
    seed = hashOptional(value.description, seed);
    seed = hashOptional(value.tags, seed);
    seed = hashOptional(value.previews, seed);
    seed = hashImage(value.avatar, seed);
    return qHashMulti(seed, value.maxAvatarSize.width(), value.maxAvatarSize.height());
}

} // namespace vms
