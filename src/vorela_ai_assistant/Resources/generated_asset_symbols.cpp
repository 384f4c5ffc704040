#include "Resources/generated_asset_symbols.h"

#include "Foundation/log.h"

#include <QPainter>
#include <QQmlEngine>
#include <QQuickImageProvider>
#include <QSvgRenderer>

#include <algorithm>

namespace vorela::resources {

namespace {

const fdn::Logger& logger()
{
    static const fdn::Logger instance(QStringLiteral("com.vorela.ai-assistant.GeneratedAssetSymbols"));
    return instance;
}

bool isKnown(const QString& name)
{
    const auto& all = allImageResources();
    return std::any_of(all.begin(), all.end(), [&name](ImageResource r) {
        return name == QLatin1String(r.name.data(), static_cast<qsizetype>(r.name.size()));
    });
}

QImage render(const QString& name, QSize size)
{
    QSvgRenderer renderer(QStringLiteral(":/vorela/assets/") + name + QStringLiteral(".svg"));
    if (!renderer.isValid())
        return {};
    const QSize natural = renderer.defaultSize();
    const QSize target = size.isEmpty() ? natural : natural.scaled(size, Qt::KeepAspectRatio);
    if (target.isEmpty())
        return {};
    QImage out(target, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter);
    return out;
}

class AssetImageProvider final : public QQuickImageProvider
{
public:
    AssetImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override
    {
        const std::optional<QImage> found = resources::image(id, requestedSize);
        if (!found) {
            logger().warning(QStringLiteral("No image asset named ") + id);
            return {};
        }
        if (size)
            *size = found->size();
        return *found;
    }
};

} // namespace

const std::array<ImageResource, 10>& allImageResources()
{
    using namespace ImageResources;
    static constexpr std::array<ImageResource, 10> all{
        educationFlowFinal,   iconEllipsisVertical20, iconExclamationCircleVector16,
        iconHeartVector16,    iconPauseFillVector16,  iconPauseFillVector20,
        iconPlayFillVector16, iconPlayFillVector20,   iconShieldExclamationVector16,
        iconVorelaVector20x16};
    return all;
}

std::optional<QImage> image(const QString& name, QSize size)
{
    // Only our own names: nothing else of the resource tree is reachable through a name.
    if (!isKnown(name))
        return std::nullopt;
    return render(name, size);
}

QImage image(ImageResource resource, QSize size)
{
    return render(QString::fromLatin1(resource.name.data(), static_cast<qsizetype>(resource.name.size())), size);
}

void addImageProvider(QQmlEngine& engine)
{
    const QString provider = QString::fromLatin1(imageProviderId);
    if (!engine.imageProvider(provider))
        engine.addImageProvider(provider, new AssetImageProvider);
}

QUrl imageSource(QQmlEngine& engine, ImageResource resource)
{
    addImageProvider(engine);
    return QUrl(QStringLiteral("image://") + QString::fromLatin1(imageProviderId) + QLatin1Char('/')
                + QString::fromLatin1(resource.name.data(), static_cast<qsizetype>(resource.name.size())));
}

} // namespace vorela::resources
