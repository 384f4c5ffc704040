// Changes the signed-in user makes to personal voices, and the form parts each one is sent as.
#pragma once

#include "VMSCore/locale.h"
#include "VMSCore/voice.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QSizeF>
#include <QString>
#include <QUrl>

#include <optional>
#include <variant>

namespace vms {

// One part of a multipart/form-data body, in sending order.
struct VMSFormPart
{
    struct File
    {
        QString fileName;
        QString contentType;
        QByteArray data;
        bool operator==(const File&) const = default;
    };

    // An avatar as the user chose it: the body writer scales it down to fit `maxSize` and
    // encodes it, leaving the part out when it does not encode.
    struct Avatar
    {
        QImage image;
        QSizeF maxSize;
        bool operator==(const Avatar&) const = default;
    };

    QString name; // with its nesting path: "previews[0][greeting]"
    std::variant<QString, File, Avatar> value;

    bool operator==(const VMSFormPart&) const = default;
};

struct VMSVoicePreviewRequest
{
    Language language;
    QString greeting;
    std::optional<QUrl> url;

    QList<VMSFormPart> formParts(const QString& prefix = {}) const;
    bool operator==(const VMSVoicePreviewRequest&) const = default;
};

struct VMSCreateVoiceRequest
{
    struct Consent
    {
        QString email;
        QString fullName;

        QList<VMSFormPart> formParts(const QString& prefix = {}) const;
        bool operator==(const Consent&) const = default;
    };

    QString name;
    Locale locale;
    VMSVoiceGender gender = VMSVoiceGender::unspecified;
    std::optional<QString> description;
    QList<VMSVoiceTag> tags;
    QList<VMSVoicePreviewRequest> previews;
    std::optional<QImage> avatar;
    QSizeF maxAvatarSize; // never sent
    QByteArray sample;
    Consent consent;

    QList<VMSFormPart> formParts() const;
    bool operator==(const VMSCreateVoiceRequest&) const = default;
};

struct VMSEditVoiceRequest
{
    std::optional<QString> name;
    std::optional<Locale> locale;
    std::optional<VMSVoiceGender> gender;
    std::optional<QString> description;
    std::optional<QList<VMSVoiceTag>> tags;
    std::optional<QList<VMSVoicePreviewRequest>> previews;
    std::optional<QImage> avatar;
    QSizeF maxAvatarSize;

    // Present fields only; an empty tag or preview list writes nothing.
    QList<VMSFormPart> formParts() const;
    bool operator==(const VMSEditVoiceRequest&) const = default;
};

size_t qHash(const VMSVoicePreviewRequest& value, size_t seed = 0);
size_t qHash(const VMSCreateVoiceRequest::Consent& value, size_t seed = 0);
size_t qHash(const VMSCreateVoiceRequest& value, size_t seed = 0);
size_t qHash(const VMSEditVoiceRequest& value, size_t seed = 0);

} // namespace vms
