#pragma once

// The application's own images, each under its asset name, and the one place they are read from:
// C++ views ask `image`, QML views an image:// source from `imageSource`. Glyphs are black shapes
// on transparency that each view tints; the education picture has its own colours.

#include <QImage>
#include <QSize>
#include <QString>
#include <QUrl>

#include <array>
#include <optional>
#include <string_view>

class QQmlEngine;

namespace vorela::resources {

struct ImageResource
{
    std::string_view name;
};

namespace ImageResources {
inline constexpr ImageResource educationFlowFinal{"education-flow-final"};
inline constexpr ImageResource iconEllipsisVertical20{"icon.ellipsis.vertical.20"};
inline constexpr ImageResource iconExclamationCircleVector16{"icon.exclamation.circle.vector.16"};
inline constexpr ImageResource iconHeartVector16{"icon.heart.vector.16"};
inline constexpr ImageResource iconPauseFillVector16{"icon.pause.fill.vector.16"};
inline constexpr ImageResource iconPauseFillVector20{"icon.pause.fill.vector.20"};
inline constexpr ImageResource iconPlayFillVector16{"icon.play.fill.vector.16"};
inline constexpr ImageResource iconPlayFillVector20{"icon.play.fill.vector.20"};
inline constexpr ImageResource iconShieldExclamationVector16{"icon.shield.exclamation.vector.16"};
inline constexpr ImageResource iconVorelaVector20x16{"icon.vorela.vector.20x16"};
} // namespace ImageResources

const std::array<ImageResource, 10>& allImageResources();

// Drawn to fit `size` with its aspect kept (its own size when `size` is empty); none for a name
// that is not one of ours.
std::optional<QImage> image(const QString& name, QSize size = {});
QImage image(ImageResource resource, QSize size = {});

// Lets views of `engine` read "image://vorela-asset/<asset name>"; once per engine is enough.
void addImageProvider(QQmlEngine& engine);
// The image:// address of `resource` for views of `engine`, whose provider is added on first use.
QUrl imageSource(QQmlEngine& engine, ImageResource resource);
inline constexpr const char* imageProviderId = "vorela-asset";

} // namespace vorela::resources
