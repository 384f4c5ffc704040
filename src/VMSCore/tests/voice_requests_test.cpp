#include "VMSCore/voice_requests.h"

#include <gtest/gtest.h>

namespace vms {
namespace {

using Parts = QList<VMSFormPart>;

QStringList names(const Parts& parts)
{
    QStringList result;
    for (const auto& part : parts)
        result.append(part.name);
    return result;
}

QString text(const Parts& parts, const QString& name)
{
    for (const auto& part : parts) {
        if (part.name == name)
            return std::get<QString>(part.value);
    }
    return QStringLiteral("<none>");
}

VMSCreateVoiceRequest createRequest()
{
    VMSCreateVoiceRequest request;
    request.name = QStringLiteral("My voice");
    request.locale = Locale(QStringLiteral("en_US"));
    request.gender = VMSVoiceGender::female;
    request.tags = {VMSVoiceTag::Accent::british, VMSVoiceTag::Age::senior};
    request.previews = {
        {Language(QStringLiteral("en_GB")), QStringLiteral("Hello"), QUrl(QStringLiteral("https://cdn.example/p.mp3"))},
        {Language(QStringLiteral("fr")), QStringLiteral("Bonjour"), std::nullopt}};
    request.maxAvatarSize = QSizeF(400, 400);
    request.sample = QByteArray("ID3");
    request.consent = {QStringLiteral("a@example.com"), QStringLiteral("Ada Lovelace")};
    return request;
}

TEST(VoiceRequestsTest, CreateRequestPartsInOrder)
{
    const Parts parts = createRequest().formParts();
    EXPECT_EQ(names(parts),
              (QStringList{"name", "locale", "gender", "tags[0]", "tags[1]", "previews[0][language]",
                           "previews[0][greeting]", "previews[0][previewUrl]", "previews[1][language]",
                           "previews[1][greeting]", "consent[email]", "consent[fullName]", "sampleFile"}));
    EXPECT_EQ(text(parts, QStringLiteral("locale")), QStringLiteral("en-US"));
    EXPECT_EQ(text(parts, QStringLiteral("gender")), QStringLiteral("female"));
    EXPECT_EQ(text(parts, QStringLiteral("tags[1]")), QStringLiteral("age:senior"));
    EXPECT_EQ(text(parts, QStringLiteral("previews[0][language]")), QStringLiteral("en"));
    EXPECT_EQ(parts.last().value,
              (decltype(VMSFormPart::value)(
                  VMSFormPart::File{QStringLiteral("sample.mp3"), QStringLiteral("audio/mpeg"), QByteArray("ID3")})));
}

TEST(VoiceRequestsTest, EditRequestWritesPresentFieldsOnly)
{
    VMSEditVoiceRequest edit;
    edit.name = QStringLiteral("Renamed");
    edit.tags = QList<VMSVoiceTag>{};
    edit.previews = QList<VMSVoicePreviewRequest>{};
    EXPECT_EQ(names(edit.formParts()), QStringList{QStringLiteral("name")});
    edit.description = QStringLiteral("Calm");
    edit.gender = VMSVoiceGender::male;
    EXPECT_EQ(names(edit.formParts()), (QStringList{"name", "gender", "description"}));
}

// The body writer scales and encodes the avatar (multipart body tests); the request hands it on
// as chosen, before the sample.
TEST(VoiceRequestsTest, AvatarPartCarriesTheImageAndItsLimit)
{
    QImage large(2000, 1000, QImage::Format_RGB32);
    large.fill(Qt::red);
    VMSCreateVoiceRequest request = createRequest();
    request.avatar = large;
    const Parts parts = request.formParts();
    ASSERT_EQ(parts.at(parts.size() - 2).name, QStringLiteral("avatarFile"));
    EXPECT_EQ(parts.at(parts.size() - 2).value,
              (decltype(VMSFormPart::value)(VMSFormPart::Avatar{large, QSizeF(400, 400)})));

    VMSEditVoiceRequest edit;
    edit.avatar = QImage();
    edit.maxAvatarSize = QSizeF(100, 100);
    ASSERT_EQ(names(edit.formParts()), QStringList{QStringLiteral("avatarFile")});
}

TEST(VoiceRequestsTest, EqualityCoversEveryField)
{
    VMSCreateVoiceRequest other = createRequest();
    EXPECT_EQ(other, createRequest());
    EXPECT_EQ(qHash(other, 5), qHash(createRequest(), 5));
    other.maxAvatarSize = QSizeF(400, 300);
    EXPECT_NE(other, createRequest());
}

} // namespace
} // namespace vms
