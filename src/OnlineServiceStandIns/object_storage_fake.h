#pragma once

// Stand-in of the object storage service's REST upload: POST /v0/b/<bucket>/o?name=<path> with a
// multipart/related body (the object's JSON description, then its bytes). Stores what it was
// sent by object name and answers with the object's description, or with the failure a test
// chooses: 401, 403, 500, an HTML page with 200, 200 without the object's description, a
// description of another bucket or size, or no answer at all.

#include "OnlineServiceStandIns/loopback_service.h"

#include <QJsonObject>

#include <map>
#include <memory>

class QHttpServerResponder;

namespace Platform::ServiceFakes {

class ObjectStorageFake final : public LoopbackService
{
public:
    enum class Answer {
        store,
        unauthenticated,
        forbidden,
        serverError,
        htmlPortal,
        hang,
        // 200 with an empty JSON object.
        noDescription,
        // Stored, but the description names another bucket, or gives another size.
        otherBucket,
        otherSize,
    };

    struct StoredObject
    {
        QString bucket;
        // The JSON part: "name", "contentType", "metadata".
        QJsonObject description;
        QByteArray contentType;
        QByteArray data;
        QByteArray authorization;
        int uploads = 0;
    };

    ObjectStorageFake();
    ~ObjectStorageFake() override;

    void setAnswer(Answer answer);
    // Objects by name, as last stored.
    std::map<QString, StoredObject> objects() const;

private:
    void answer(const QString& bucket, const QHttpServerRequest& request, QHttpServerResponder&& responder);

    mutable std::mutex m_objectsMutex;
    Answer m_answer = Answer::store;
    std::map<QString, StoredObject> m_objects;
    std::vector<std::unique_ptr<QHttpServerResponder>> m_unanswered;
};

} // namespace Platform::ServiceFakes
