#include "OnboardingFlow/Views/onboarding_media.h"

#include "OnboardingFlow/onboarding_resources.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace OnboardingFlow {
namespace {

QString& root()
{
    static QString value = moduleBundle().rootPath();
    return value;
}

bool isPlainName(const QString& name)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_-]+$"));
    return pattern.match(name).hasMatch();
}

QUrl resourceUrl(const QString& folder, const QString& name, const QString& extension)
{
    if (!isPlainName(name))
        return {};
    const std::optional<QString> path = ResourceBundle(root()).pathForResource(folder + QLatin1Char('/') + name,
                                                                               extension);
    if (!path)
        return {};
    if (path->startsWith(QLatin1String(":/")))
        return QUrl(QStringLiteral("qrc") + *path);
    return QUrl::fromLocalFile(*path);
}

QString localPath(const QUrl& url)
{
    if (url.scheme() == QLatin1String("qrc"))
        return QLatin1Char(':') + url.path();
    return url.isLocalFile() ? url.toLocalFile() : QString();
}

} // namespace

QString mediaResourceRoot()
{
    return root();
}

void setMediaResourceRootForTesting(const QString& folder)
{
    root() = folder;
}

QUrl sceneUrl(const QString& name)
{
    return resourceUrl(QStringLiteral("videos"), name, QStringLiteral("qml"));
}

QUrl animationUrl(const QString& name)
{
    return resourceUrl(QStringLiteral("animations"), name, QStringLiteral("json"));
}

QSizeF animationCanvasSize(const QUrl& url)
{
    // Our own files only, and small: a larger one is not an animation of ours.
    constexpr qint64 maxBytes = 4 * 1024 * 1024;
    QFile file(localPath(url));
    if (file.fileName().isEmpty() || !file.open(QIODevice::ReadOnly) || file.size() > maxBytes)
        return {};
    const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
    const double width = object.value(QLatin1String("w")).toDouble();
    const double height = object.value(QLatin1String("h")).toDouble();
    if (!(width > 0) || !(height > 0))
        return {};
    return {width, height};
}

} // namespace OnboardingFlow
