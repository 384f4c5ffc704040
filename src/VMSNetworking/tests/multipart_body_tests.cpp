#include "VMSNetworking/multipart_body.h"

#include "VMSCore/voice_requests.h"

#include "catalogue_service_fake.h"

#include <QBuffer>
#include <QImageReader>

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>

using VMSNetworking::MultipartBodyContext;
using VMSNetworking::MultipartBodyContextError;
using VMSNetworking::testing::parseMultipart;

namespace {

const QString kCrLf = QStringLiteral("\r\n");

struct PreviewProbe
{
    QString language;
    QString greeting;
    std::optional<QString> previewUrl;
};

void encodeMultipart(const PreviewProbe& preview, MultipartBodyContext& context)
{
    context.append(preview.language, QStringLiteral("language"));
    context.append(preview.greeting, QStringLiteral("greeting"));
    if (preview.previewUrl)
        context.append(*preview.previewUrl, QStringLiteral("previewUrl"));
}

struct ConsentProbe
{
    QString email;
    bool fails = false;
};

void encodeMultipart(const ConsentProbe& consent, MultipartBodyContext& context)
{
    context.append(consent.email, QStringLiteral("email"));
    if (consent.fails)
        throw std::runtime_error("consent cannot be written");
}

QStringList names(const std::vector<VMSNetworking::testing::ReceivedPart>& parts)
{
    QStringList result;
    for (const auto& part : parts)
        result.append(part.name);
    return result;
}

TEST(MultipartBodyTest, OneTextPartHasTheExactWireForm)
{
    MultipartBodyContext context(QStringLiteral("B"), kCrLf);
    context.append(QStringLiteral("Aster"), QStringLiteral("name"));
    EXPECT_EQ(context.snapshot(),
              QByteArray("--B\r\n"
                         "Content-Disposition: form-data; name=\"name\"\r\n"
                         "\r\n"
                         "Aster\r\n"
                         "--B--\r\n"));
}

TEST(MultipartBodyTest, FilePartCarriesNameFileNameAndTypeBeforeAnEmptyLine)
{
    MultipartBodyContext context(QStringLiteral("B"), kCrLf);
    context.appendFile(QByteArray("\x00\x01mp3", 5), QStringLiteral("sampleFile"), QStringLiteral("sample.mp3"),
                       QStringLiteral("audio/mpeg"));
    EXPECT_EQ(context.snapshot(),
              QByteArray("--B\r\n"
                         "Content-Disposition: form-data; name=\"sampleFile\"; "
                         "filename=\"sample.mp3\"\r\n"
                         "Content-Type: audio/mpeg\r\n"
                         "\r\n")
                  + QByteArray("\x00\x01mp3", 5) + QByteArray("\r\n--B--\r\n"));
}

TEST(MultipartBodyTest, NestedValuesAndArraysNameTheirPathInBrackets)
{
    MultipartBodyContext context(QStringLiteral("b-42"), kCrLf);
    context.append(QStringList{QStringLiteral("gender:female"), QStringLiteral("style:calm")}, QStringLiteral("tags"));
    context.append(QStringList{}, QStringLiteral("empty"));
    const QList<PreviewProbe> previews = {
        {QStringLiteral("en"), QStringLiteral("Hello"), QStringLiteral("https://example.test/a.mp3")},
        {QStringLiteral("de"), QStringLiteral("Hallo"), std::nullopt},
    };
    context.appendEach<PreviewProbe>(previews, QStringLiteral("previews"));
    context.appendEach<PreviewProbe>(QList<PreviewProbe>{}, QStringLiteral("none"));
    context.append(ConsentProbe{QStringLiteral("a@example.test")}, QStringLiteral("consent"));
    EXPECT_TRUE(context.nestingLevel().isEmpty());

    const auto parts = parseMultipart(context.snapshot(), "b-42");
    EXPECT_EQ(
        names(parts),
        (QStringList{"tags[0]", "tags[1]", "previews[0][language]", "previews[0][greeting]", "previews[0][previewUrl]",
                     "previews[1][language]", "previews[1][greeting]", "consent[email]"}));
    EXPECT_EQ(parts[1].data, "style:calm");
    EXPECT_EQ(parts[4].data, "https://example.test/a.mp3");
    EXPECT_FALSE(parts[0].contentType.has_value());
}

TEST(MultipartBodyTest, ValuesAreWrittenUnchanged)
{
    MultipartBodyContext context(QStringLiteral("B"), kCrLf);
    const QString hostile = QStringLiteral("line one\r\n--B\r\n\"quoted\" ünï");
    context.append(hostile, QStringLiteral("description"));
    EXPECT_TRUE(context.snapshot().contains(QByteArray("\r\n\r\n" + hostile.toUtf8() + "\r\n--B--\r\n")));
}

TEST(MultipartBodyTest, ClosedBodyRefusesPartsAndKeepsItsBytes)
{
    MultipartBodyContext context(QStringLiteral("B"), kCrLf);
    context.append(QStringLiteral("Aster"), QStringLiteral("name"));
    const QByteArray first = context.snapshot();
    const auto refused = MultipartBodyContextError(MultipartBodyContextError::Case::postSnapshotModification);
    try {
        context.append(QStringLiteral("late"), QStringLiteral("name"));
        FAIL() << "text part accepted";
    } catch (const MultipartBodyContextError& error) {
        EXPECT_EQ(error, refused);
    }
    EXPECT_THROW(context.appendFile("x", QStringLiteral("f"), QStringLiteral("f.bin"), QStringLiteral("a/b")),
                 MultipartBodyContextError);
    EXPECT_EQ(context.snapshot(), first);
    EXPECT_EQ(first.count("--B--"), 1);
    EXPECT_FALSE(context.isOpen());
}

TEST(MultipartBodyTest, ErrorOfANestedValueStopsTheWriting)
{
    MultipartBodyContext context(QStringLiteral("B"), kCrLf);
    EXPECT_THROW(context.append(ConsentProbe{QStringLiteral("a@example.test"), true}, QStringLiteral("consent")),
                 std::runtime_error);
}

TEST(MultipartBodyTest, AvatarIsScaledDownOnlyAndSentAsJpeg)
{
    struct Case
    {
        QSize image;
        QSize sent;
    };
    const std::vector<Case> cases = {
        {{2000, 1000}, {400, 200}},
        {{300, 100}, {300, 100}},
        {{500, 1000}, {200, 400}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.image.width());
        QImage avatar(c.image, QImage::Format_ARGB32);
        avatar.fill(QColor(30, 120, 200, 180));
        MultipartBodyContext context(QStringLiteral("B"), kCrLf);
        VMSNetworking::appendAvatar(context, avatar, QSizeF(400, 400));
        const auto parts = parseMultipart(context.snapshot(), "B");
        ASSERT_EQ(parts.size(), 1u);
        EXPECT_EQ(parts[0].name, QStringLiteral("avatarFile"));
        EXPECT_EQ(parts[0].fileName, QStringLiteral("avatar.jpg"));
        EXPECT_EQ(parts[0].contentType, QByteArray("image/jpeg"));
        QByteArray data = parts[0].data;
        QBuffer buffer(&data);
        QImageReader reader(&buffer);
        EXPECT_EQ(reader.format(), "jpeg");
        EXPECT_EQ(reader.size(), c.sent);
    }
}

TEST(MultipartBodyTest, AvatarThatCannotBeEncodedIsLeftOut)
{
    MultipartBodyContext context(QStringLiteral("B"), kCrLf);
    VMSNetworking::appendAvatar(context, QImage(), QSizeF(400, 400));
    EXPECT_TRUE(parseMultipart(context.snapshot(), "B").empty());
    EXPECT_FALSE(VMSNetworking::jpegData(QImage(), 0.9).has_value());
}

// A request's avatar goes through the same scaling and encoding, in the request's order of parts.
TEST(MultipartBodyTest, RequestAvatarIsScaledDownAsJpegBeforeTheSample)
{
    struct Case
    {
        QImage image;
        std::optional<QSize> sent; // nullopt: no avatar part
    };
    QImage large(2000, 1000, QImage::Format_RGB32);
    large.fill(Qt::red);
    QImage small(300, 100, QImage::Format_RGB32);
    small.fill(Qt::blue);
    const std::vector<Case> cases = {{large, QSize(400, 200)}, {small, QSize(300, 100)}, {QImage(), std::nullopt}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.image.width());
        vms::VMSCreateVoiceRequest request;
        request.name = QStringLiteral("My voice");
        request.locale = vms::Locale(QStringLiteral("en_US"));
        request.avatar = c.image;
        request.maxAvatarSize = QSizeF(400, 400);
        request.sample = QByteArray("ID3");
        MultipartBodyContext context(QStringLiteral("B"), kCrLf);
        VMSNetworking::appendFormParts(context, request.formParts());
        const auto parts = parseMultipart(context.snapshot(), "B");
        ASSERT_GE(parts.size(), 2u);
        EXPECT_EQ(parts.back().name, QStringLiteral("sampleFile"));
        const auto& avatar = parts[parts.size() - 2];
        if (!c.sent) {
            EXPECT_FALSE(names(parts).contains(QStringLiteral("avatarFile")));
            continue;
        }
        ASSERT_EQ(avatar.name, QStringLiteral("avatarFile"));
        EXPECT_EQ(avatar.fileName, QStringLiteral("avatar.jpg"));
        EXPECT_EQ(avatar.contentType, QByteArray("image/jpeg"));
        QByteArray data = avatar.data;
        QBuffer buffer(&data);
        QImageReader reader(&buffer);
        EXPECT_EQ(reader.format(), "jpeg");
        EXPECT_EQ(reader.size(), *c.sent);
    }
}

} // namespace
