// The object storage stand-in in a process of its own, so a benchmark measures the memory of the
// upload alone: accepts objects up to 256 MiB, keeps no request, and prints its bucket's URL.
#include "OnlineServiceStandIns/object_storage_fake.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    Platform::ServiceFakes::ObjectStorageFake storage;
    storage.setKeepsRequests(false);
    storage.setRequestLimits({16 * 1024, qsizetype(256) * 1024 * 1024});
    QUrl bucket = storage.baseUrl();
    bucket.setPath(QStringLiteral("/bench-bucket"));
    QTextStream(stdout) << bucket.toString() << Qt::endl;
    return app.exec();
}
