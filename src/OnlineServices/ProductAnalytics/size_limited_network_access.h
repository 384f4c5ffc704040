#pragma once

// A network access manager whose replies stop reading once a body passes a size: the status and
// headers stay readable, the body holds at most a little more than the limit. For clients of
// outside services, whose answers we never need in full.

#include <QNetworkAccessManager>

namespace Platform {

class SizeLimitedNetworkAccessManager final : public QNetworkAccessManager
{
public:
    explicit SizeLimitedNetworkAccessManager(qint64 maxResponseBytes, QObject* parent = nullptr);

    qint64 maxResponseBytes() const { return m_maxResponseBytes; }

protected:
    QNetworkReply* createRequest(Operation operation, const QNetworkRequest& request, QIODevice* body) override;

private:
    qint64 m_maxResponseBytes;
};

} // namespace Platform
