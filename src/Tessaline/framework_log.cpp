#include "Tessaline/framework_log.h"

#include "Foundation/bundle.h"

#include <QFileInfo>

#include <mutex>

namespace Tessaline {

namespace {

std::mutex& sinkMutex()
{
    static std::mutex mutex;
    return mutex;
}
std::shared_ptr<SystemLog::SystemLogSink>& testSink()
{
    static std::shared_ptr<SystemLog::SystemLogSink> sink;
    return sink;
}

std::shared_ptr<SystemLog::SystemLogSink> currentSink()
{
    std::lock_guard lock(sinkMutex());
    if (testSink())
        return testSink();
    return SystemLog::defaultSink();
}

const QString bundleName = QStringLiteral("Tessaline_Tessaline.bundle");

std::mutex& bundleMutex()
{
    static std::mutex mutex;
    return mutex;
}
std::optional<QString>& bundlePath()
{
    static std::optional<QString> path;
    return path;
}

QString findBundle()
{
    if (auto path = fdn::Bundle::findResourceFolder(bundleName))
        return *path;
    qFatal("unable to find bundle named Tessaline_Tessaline");
}

} // namespace

void log(LogType type, const QString& text)
{
    const auto sink = currentSink();
    if (!sink || !sink->isEnabled(type))
        return;
    sink->write({QStringLiteral("com.dorvanel.vorelaMobile2"), QStringLiteral("Tessaline"), type, text});
}

void setLogSinkForTesting(std::shared_ptr<SystemLog::SystemLogSink> sink)
{
    std::lock_guard lock(sinkMutex());
    testSink() = std::move(sink);
}

QString ResourceBundle::path()
{
    std::lock_guard lock(bundleMutex());
    if (!bundlePath())
        bundlePath() = findBundle();
    return *bundlePath();
}

std::optional<QString> ResourceBundle::resource(const QString& name, const QString& extension)
{
    const QString file = path() + QLatin1Char('/') + name + QLatin1Char('.') + extension;
    if (!QFileInfo(file).isFile())
        return std::nullopt;
    return file;
}

void ResourceBundle::setPathForTesting(const QString& folder)
{
    std::lock_guard lock(bundleMutex());
    if (folder.isEmpty())
        bundlePath().reset();
    else
        bundlePath() = folder;
}

} // namespace Tessaline
