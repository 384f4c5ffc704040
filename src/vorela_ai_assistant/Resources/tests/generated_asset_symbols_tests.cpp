// Every asset name reads as a drawn image, in C++ and through the QML provider; anything else is a
// clear miss.
#include "Resources/generated_asset_symbols.h"

#include <QQmlEngine>
#include <QQuickImageProvider>

#include <gtest/gtest.h>

namespace vorela::resources {
namespace {

QString nameOf(ImageResource resource)
{
    return QString::fromLatin1(resource.name.data(), static_cast<qsizetype>(resource.name.size()));
}

bool hasVisiblePixels(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 0)
                return true;
    return false;
}

TEST(GeneratedAssetSymbols, EveryNameResolvesToADrawnImage)
{
    ASSERT_EQ(allImageResources().size(), 10u);
    for (const ImageResource resource : allImageResources()) {
        SCOPED_TRACE(nameOf(resource).toStdString());
        const std::optional<QImage> byName = image(nameOf(resource));
        ASSERT_TRUE(byName.has_value());
        EXPECT_FALSE(byName->isNull());
        EXPECT_TRUE(hasVisiblePixels(*byName));
        EXPECT_EQ(image(resource).size(), byName->size());
    }
}

TEST(GeneratedAssetSymbols, SizesAreTheNamesOwnAndScaleWithTheirAspect)
{
    EXPECT_EQ(image(ImageResources::iconVorelaVector20x16).size(), QSize(20, 16));
    EXPECT_EQ(image(ImageResources::iconPlayFillVector16).size(), QSize(16, 16));
    EXPECT_EQ(image(ImageResources::iconPauseFillVector20).size(), QSize(20, 20));
    EXPECT_EQ(image(ImageResources::iconVorelaVector20x16, QSize(40, 40)).size(), QSize(40, 32));
    EXPECT_EQ(image(ImageResources::iconExclamationCircleVector16, QSize(48, 48)).size(), QSize(48, 48));
}

TEST(GeneratedAssetSymbols, AnUnknownNameIsAMiss)
{
    for (const QString& name :
         {QStringLiteral("icon.play.fill.vector.24"), QStringLiteral(""),
          QStringLiteral("../assets/icon.play.fill.vector.16"), QStringLiteral("icon.play.fill.vector.16.svg")})
        EXPECT_FALSE(image(name).has_value()) << name.toStdString();
}

TEST(GeneratedAssetSymbols, QmlViewsReadTheSameImagesThroughTheProvider)
{
    QQmlEngine engine;
    const QUrl source = imageSource(engine, ImageResources::iconHeartVector16);
    EXPECT_EQ(source.toString(), QStringLiteral("image://vorela-asset/icon.heart.vector.16"));
    // A second address reuses the provider.
    EXPECT_EQ(imageSource(engine, ImageResources::educationFlowFinal).host(), QStringLiteral("vorela-asset"));

    auto* provider = dynamic_cast<QQuickImageProvider*>(engine.imageProvider(QStringLiteral("vorela-asset")));
    ASSERT_NE(provider, nullptr);
    QSize size;
    const QImage heart = provider->requestImage(QStringLiteral("icon.heart.vector.16"), &size, QSize(32, 32));
    EXPECT_EQ(size, QSize(32, 32));
    EXPECT_TRUE(hasVisiblePixels(heart));

    size = {};
    EXPECT_TRUE(provider->requestImage(QStringLiteral("no.such.asset"), &size, {}).isNull());
    EXPECT_FALSE(size.isValid());
}

} // namespace
} // namespace vorela::resources
