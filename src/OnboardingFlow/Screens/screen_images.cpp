#include "OnboardingFlow/Screens/screen_images.h"

#include "OnboardingFlow/onboarding_resources.h"

#include <QFile>
#include <QRegularExpression>

namespace OnboardingFlow {

QUrl screenImageUrl(const QString& name)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_]+$"));
    if (!plain.match(name).hasMatch())
        return {};
    const QString path = moduleBundle().filePath(QStringLiteral("images/%1.svg").arg(name));
    if (!QFile::exists(path))
        return {};
    // ":/x" as a resource address.
    return path.startsWith(QLatin1Char(':')) ? QUrl(QStringLiteral("qrc") + path) : QUrl::fromLocalFile(path);
}

} // namespace OnboardingFlow
