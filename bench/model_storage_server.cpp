// The loopback storage fake in a process of its own, so a benchmark measures the memory of the
// download alone: serves the file <payload> as <object> with <token> and prints its URL.
#include "Tessaline/tests/model_storage_fake.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 4)
        return 2;
    QFile payload(QString::fromLocal8Bit(argv[1]));
    if (!payload.open(QIODevice::ReadOnly))
        return 1;
    const QString object = QString::fromLocal8Bit(argv[2]);
    const QString token = QString::fromLocal8Bit(argv[3]);
    Tessaline::testing::ModelStorageFake storage(QStringLiteral("voices"));
    storage.put(object, payload.readAll(), token);
    QTextStream(stdout) << storage.downloadUrl(object, token).toString(QUrl::FullyEncoded) << Qt::endl;
    return app.exec();
}
