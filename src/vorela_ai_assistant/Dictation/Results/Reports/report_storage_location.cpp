#include "Dictation/Results/Reports/report_storage_location.h"

#include "Foundation/bundle.h"

#include <mutex>

namespace vorela {

namespace {

std::mutex& overrideMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::optional<Platform::ObjectStorage::ObjectStorageLocation>& testLocation()
{
    static std::optional<Platform::ObjectStorage::ObjectStorageLocation> location;
    return location;
}

} // namespace

std::optional<Platform::ObjectStorage::ObjectStorageLocation> configuredReportStorageLocation()
{
    {
        std::lock_guard lock(overrideMutex());
        if (testLocation())
            return testLocation();
    }
    return Platform::ObjectStorage::ObjectStorageLocation::forHost(
        fdn::Bundle::optionalConfigValue(QStringLiteral("REPORT_STORAGE_HOST")).value_or(QString()),
        fdn::Bundle::optionalConfigValue(QStringLiteral("REPORT_STORAGE_BUCKET")).value_or(QString()));
}

bool setReportStorageForTesting(const QUrl& loopbackBucket)
{
    const QString bucket = loopbackBucket.path().mid(1);
    if (loopbackBucket.scheme() != QStringLiteral("http") || loopbackBucket.host() != QStringLiteral("127.0.0.1")
        || bucket.isEmpty() || bucket.contains(QLatin1Char('/')))
        return false;
    QUrl endpoint = loopbackBucket;
    endpoint.setPath(QString());
    std::lock_guard lock(overrideMutex());
    testLocation() = Platform::ObjectStorage::ObjectStorageLocation{endpoint, bucket};
    return true;
}

} // namespace vorela
