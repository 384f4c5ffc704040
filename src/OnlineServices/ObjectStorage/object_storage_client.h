#pragma once
// Our client of the object storage service's public REST upload: one POST of a local file as a
// named object in a bucket, multipart/related (the object's JSON description, then its bytes),
// authorised by the user's ID token. Nothing it logs or throws holds the object's address.

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>

class QNetworkAccessManager;

namespace Platform::ObjectStorage {

// Where objects go: "https://<host>" (or a loopback "http://127.0.0.1:<port>" for tests) and
// the bucket.
struct ObjectStorageLocation
{
    QUrl endpoint;
    QString bucket;

    friend bool operator==(const ObjectStorageLocation&, const ObjectStorageLocation&) = default;

    // "https://" + host; nullopt when either part is empty, which means nothing may be uploaded.
    static std::optional<ObjectStorageLocation> forHost(const QString& host, const QString& bucket);
};

struct ObjectStorageTimeouts
{
    // Fails when neither a byte goes out nor one comes in for this long.
    std::chrono::milliseconds withoutProgress{std::chrono::seconds(60)};
    std::chrono::milliseconds total{std::chrono::minutes(10)};
};

class ObjectStorageError : public std::runtime_error
{
public:
    // The service's error codes.
    enum Code {
        unknown = -13000,
        unauthenticated = -13020,
        unauthorized = -13021,
        // Time-outs: no progress, or too long in all.
        retryLimitExceeded = -13030,
        invalidArgument = -13050,
    };

    ObjectStorageError(Code code, const QString& description);
    Code code() const { return m_code; }
    const QString& description() const { return m_description; }

private:
    Code m_code;
    QString m_description;
};

struct ObjectUpload
{
    // "folder/name.zip" inside the bucket.
    QString objectPath;
    QString filePath;
    QString contentType;
    std::map<QString, QString> metadata;
    // Sent only in the Authorization header.
    QString idToken;
};

// Use on the thread it was made on.
class ObjectStorageClient
{
public:
    explicit ObjectStorageClient(ObjectStorageLocation location, ObjectStorageTimeouts timeouts = {});
    ~ObjectStorageClient();
    ObjectStorageClient(const ObjectStorageClient&) = delete;
    ObjectStorageClient& operator=(const ObjectStorageClient&) = delete;

    // Completes once the service answered 2xx with a JSON description naming the object; any
    // other answer, no answer or a time-out throws ObjectStorageError (401 unauthenticated,
    // 403 unauthorized).
    QCoro::Task<void> putFile(ObjectUpload upload);

    const ObjectStorageLocation& location() const { return m_location; }

private:
    ObjectStorageLocation m_location;
    ObjectStorageTimeouts m_timeouts;
    std::unique_ptr<QNetworkAccessManager> m_network;
};

} // namespace Platform::ObjectStorage
