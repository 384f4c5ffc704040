#include "OnlineServiceStandIns/feature_flags_fake.h"

#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>

#include <openssl/evp.h>

#include <stdexcept>

namespace Platform::ServiceFakes {
namespace {

QByteArray randomBytes(int count)
{
    QByteArray bytes(count, Qt::Uninitialized);
    for (char& byte : bytes)
        byte = char(QRandomGenerator::global()->bounded(256));
    return bytes;
}

QByteArray json(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QJsonObject document(const QJsonObject& features)
{
    return {{QStringLiteral("status"), 200},
            {QStringLiteral("features"), features},
            {QStringLiteral("dateUpdated"), QStringLiteral("2024-01-01T00:00:00.000Z")}};
}

} // namespace

FeatureFlagsFake::FeatureFlagsFake(QString clientKey, const LoopbackPorts& ports)
    : LoopbackService(ports)
    , m_clientKey(std::move(clientKey))
{
    server().route(QStringLiteral("/api/features/<arg>"), QHttpServerRequest::Method::Get,
                   [this](const QString& key, const QHttpServerRequest& request, QHttpServerResponder&& responder) {
        record(request);
        const Answer answer = currentAnswer(key);
        std::unique_lock lock(m_answerMutex);
        if (m_hold) {
            m_held.emplace_back(std::make_unique<QHttpServerResponder>(std::move(responder)), answer);
            return;
        }
        lock.unlock();
        send(responder, answer);
    });
}

FeatureFlagsFake::~FeatureFlagsFake() = default;

void FeatureFlagsFake::setFeatures(const QJsonObject& features)
{
    std::lock_guard lock(m_answerMutex);
    m_features = features;
    m_keyBase64.clear();
}

void FeatureFlagsFake::setEncryptedFeatures(const QJsonObject& features, const QString& keyBase64)
{
    std::lock_guard lock(m_answerMutex);
    m_features = features;
    m_keyBase64 = keyBase64;
}

void FeatureFlagsFake::setFault(Fault fault, int httpStatus)
{
    std::lock_guard lock(m_answerMutex);
    m_fault = fault;
    m_status = httpStatus;
}

void FeatureFlagsFake::holdAnswers(bool hold)
{
    std::vector<std::pair<std::unique_ptr<QHttpServerResponder>, Answer>> released;
    {
        std::lock_guard lock(m_answerMutex);
        m_hold = hold;
        if (!hold)
            released = std::exchange(m_held, {});
    }
    for (auto& [responder, answer] : released)
        send(*responder, answer);
}

std::size_t FeatureFlagsFake::heldAnswers() const
{
    std::lock_guard lock(m_answerMutex);
    return m_held.size();
}

FeatureFlagsFake::Answer FeatureFlagsFake::currentAnswer(const QString& clientKey) const
{
    std::lock_guard lock(m_answerMutex);
    const QByteArray jsonType = "application/json";
    if (clientKey != m_clientKey)
        return {400, jsonType,
                json({{QStringLiteral("status"), 400}, {QStringLiteral("error"), QStringLiteral("Invalid API key")}})};

    QByteArray full;
    if (m_keyBase64.isEmpty()) {
        full = json(document(m_features));
    } else {
        QJsonObject encrypted = document(QJsonObject());
        encrypted.insert(QStringLiteral("encryptedFeatures"), encrypt(json(m_features), m_keyBase64));
        full = json(encrypted);
    }

    switch (m_fault) {
    case Fault::none:
        return {200, jsonType, full};
    case Fault::httpError:
        return {
            m_status, jsonType,
            json({{QStringLiteral("status"), m_status}, {QStringLiteral("error"), QStringLiteral("Internal error")}})};
    case Fault::html:
        return {200, "text/html",
                "<!DOCTYPE html><html><head><title>Sign in to the network</title></head><body></body></html>"};
    case Fault::truncatedJson:
        return {200, jsonType, full.left(full.size() / 2)};
    case Fault::errorBody:
        return {200, jsonType,
                json({{QStringLiteral("status"), 400}, {QStringLiteral("error"), QStringLiteral("Invalid API key")}})};
    case Fault::wrongTypes:
        return {200, jsonType, json({{QStringLiteral("status"), 200}, {QStringLiteral("features"), QJsonArray{1, 2}}})};
    case Fault::badCiphertext: {
        QJsonObject broken = document(QJsonObject());
        const QString iv = QString::fromLatin1(randomBytes(16).toBase64());
        const QString sealed = iv + QStringLiteral(".") + QString::fromLatin1(randomBytes(48).toBase64());
        broken.insert(QStringLiteral("encryptedFeatures"), sealed);
        return {200, jsonType, json(broken)};
    }
    }
    return {500, jsonType, {}};
}

void FeatureFlagsFake::send(QHttpServerResponder& responder, const Answer& answer)
{
    responder.write(answer.body, answer.contentType, static_cast<QHttpServerResponder::StatusCode>(answer.status));
}

QString FeatureFlagsFake::makeKey()
{
    return QString::fromLatin1(randomBytes(16).toBase64());
}

QString FeatureFlagsFake::encrypt(const QByteArray& plain, const QString& keyBase64)
{
    const QByteArray key = QByteArray::fromBase64(keyBase64.toLatin1());
    if (key.size() != 16)
        throw std::invalid_argument("feature flags fake: the key is not 128 bits");
    const QByteArray iv = randomBytes(16);
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    QByteArray out(plain.size() + 32, Qt::Uninitialized);
    int written = 0;
    int last = 0;
    if (!context
        || EVP_EncryptInit_ex(context.get(), EVP_aes_128_cbc(), nullptr,
                              reinterpret_cast<const unsigned char*>(key.constData()),
                              reinterpret_cast<const unsigned char*>(iv.constData()))
            != 1
        || EVP_EncryptUpdate(context.get(), reinterpret_cast<unsigned char*>(out.data()), &written,
                             reinterpret_cast<const unsigned char*>(plain.constData()), int(plain.size()))
            != 1
        || EVP_EncryptFinal_ex(context.get(), reinterpret_cast<unsigned char*>(out.data()) + written, &last) != 1)
        throw std::runtime_error("feature flags fake: encryption failed");
    out.truncate(written + last);
    return QString::fromLatin1(iv.toBase64()) + QLatin1Char('.') + QString::fromLatin1(out.toBase64());
}

} // namespace Platform::ServiceFakes
