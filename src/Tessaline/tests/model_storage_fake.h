// A loopback stand-in of the model storage's public download endpoint:
// GET /v0/b/<bucket>/o/<folder>%2F<file>?alt=media&token=<token>.
#pragma once

#include "OnlineServiceStandIns/loopback_service.h"

#include <QByteArray>
#include <QHash>
#include <QString>

namespace Tessaline::testing {

class ModelStorageFake : public Platform::ServiceFakes::LoopbackService
{
public:
    explicit ModelStorageFake(QString bucket);

    // Serves `body` with `status` for the object "<folder>/<file>" when asked with `token`.
    void put(const QString& objectName, const QByteArray& body, const QString& token, int status = 200);
    // The URL the storage hands out for an object.
    QUrl downloadUrl(const QString& objectName, const QString& token) const;
    QString host() const;

private:
    struct Object
    {
        QByteArray body;
        QString token;
        int status = 200;
    };
    QString m_bucket;
    mutable std::mutex m_lock;
    QHash<QString, Object> m_objects;
};

} // namespace Tessaline::testing
