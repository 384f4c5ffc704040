#include "OnlineServiceStandIns/object_storage_fake.h"
#include "OnlineServiceStandIns/object_storage_fake_p.h"

#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonDocument>
#include <QList>
#include <QUrlQuery>

namespace Platform::ServiceFakes {

QList<MultipartPart> multipartParts(const QByteArray& contentType, const QByteArray& body)
{
    QList<MultipartPart> parts;
    const int at = contentType.indexOf("boundary=");
    if (at < 0)
        return parts;
    QByteArray boundary = contentType.mid(at + 9);
    if (const int end = boundary.indexOf(';'); end >= 0)
        boundary.truncate(end);
    boundary = boundary.trimmed();
    if (boundary.startsWith('"') && boundary.endsWith('"'))
        boundary = boundary.mid(1, boundary.size() - 2);
    const QByteArray delimiter = QByteArray("--" + boundary);
    qsizetype from = body.indexOf(delimiter);
    while (from >= 0) {
        from += delimiter.size();
        if (body.mid(from, 2) == "--")
            break;
        const qsizetype next = body.indexOf(QByteArray("\r\n" + delimiter), from);
        if (next < 0)
            break;
        const QByteArray raw = body.mid(from + 2, next - from - 2);
        const qsizetype split = raw.indexOf("\r\n\r\n");
        MultipartPart part;
        for (const QByteArray& line : raw.left(split < 0 ? 0 : split).split('\n')) {
            const QByteArray trimmed = line.trimmed();
            if (trimmed.toLower().startsWith("content-type:"))
                part.contentType = trimmed.mid(13).trimmed();
        }
        part.body = split < 0 ? QByteArray() : raw.mid(split + 4);
        parts.append(part);
        from = next + 2;
    }
    return parts;
}

ObjectStorageFake::ObjectStorageFake()
{
    server().route(QStringLiteral("/v0/b/<arg>/o"), QHttpServerRequest::Method::Post,
                   [this](const QString& bucket, const QHttpServerRequest& request, QHttpServerResponder&& responder) {
        answer(bucket, request, std::move(responder));
    });
}

ObjectStorageFake::~ObjectStorageFake() = default;

void ObjectStorageFake::setAnswer(Answer answer)
{
    std::lock_guard lock(m_objectsMutex);
    m_answer = answer;
}

std::map<QString, ObjectStorageFake::StoredObject> ObjectStorageFake::objects() const
{
    std::lock_guard lock(m_objectsMutex);
    return m_objects;
}

void ObjectStorageFake::answer(const QString& bucket, const QHttpServerRequest& request,
                               QHttpServerResponder&& responder)
{
    record(request);
    using Status = QHttpServerResponder::StatusCode;
    std::lock_guard lock(m_objectsMutex);
    switch (m_answer) {
    case Answer::store:
        break;
    case Answer::unauthenticated:
        responder.write(QJsonDocument(QJsonObject{{"error", QJsonObject{{"code", 401}}}}), Status::Unauthorized);
        return;
    case Answer::forbidden:
        responder.write(QJsonDocument(QJsonObject{{"error", QJsonObject{{"code", 403}}}}), Status::Forbidden);
        return;
    case Answer::serverError:
        responder.write(QByteArray("internal error"), "text/plain", Status::InternalServerError);
        return;
    case Answer::htmlPortal:
        responder.write(QByteArray("<html><body>Sign in to the network</body></html>"), "text/html", Status::Ok);
        return;
    case Answer::hang:
        m_unanswered.push_back(std::make_unique<QHttpServerResponder>(std::move(responder)));
        return;
    case Answer::noDescription:
        responder.write(QJsonDocument(QJsonObject{}), Status::Ok);
        return;
    case Answer::otherBucket:
    case Answer::otherSize:
        break;
    }

    const QString name = QUrlQuery(request.url()).queryItemValue(QStringLiteral("name"), QUrl::FullyDecoded);
    QByteArray contentType;
    QByteArray authorization;
    for (const auto& [header, value] : request.headers()) {
        if (header.toLower() == "content-type")
            contentType = value;
        if (header.toLower() == "authorization")
            authorization = value;
    }
    const auto parts = multipartParts(contentType, request.body());
    if (name.isEmpty() || !contentType.startsWith("multipart/related") || parts.size() != 2) {
        responder.write(QByteArray("bad request"), "text/plain", Status::BadRequest);
        return;
    }
    StoredObject& object = m_objects[name];
    object.bucket = bucket;
    object.description = QJsonDocument::fromJson(parts[0].body).object();
    object.contentType = parts[1].contentType;
    object.data = parts[1].body;
    object.authorization = authorization;
    ++object.uploads;
    QJsonObject answer = object.description;
    answer.insert("name", name);
    answer.insert("bucket", m_answer == Answer::otherBucket ? bucket + "-other" : bucket);
    answer.insert("size", QString::number(object.data.size() + (m_answer == Answer::otherSize ? 1 : 0)));
    responder.write(QJsonDocument(answer), Status::Ok);
}

} // namespace Platform::ServiceFakes
