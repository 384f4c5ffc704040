#include "OnlineServiceStandIns/update_feed_fake.h"

#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <stdexcept>

namespace Platform::ServiceFakes {

struct UpdateFeedFake::Key
{
    EVP_PKEY* key = nullptr;
    ~Key() { EVP_PKEY_free(key); }
};

UpdateFeedFake::UpdateFeedFake() : m_key(std::make_unique<Key>())
{
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    if (!context || EVP_PKEY_keygen_init(context) != 1 || EVP_PKEY_keygen(context, &m_key->key) != 1) {
        EVP_PKEY_CTX_free(context);
        throw std::runtime_error("no Ed25519 key for the update feed stand-in");
    }
    EVP_PKEY_CTX_free(context);
    addRoutes();
}

UpdateFeedFake::UpdateFeedFake(const QByteArray& privateKeyPem, const LoopbackPorts& ports)
    : LoopbackService(ports)
    , m_key(std::make_unique<Key>())
{
    BIO* pem = BIO_new_mem_buf(privateKeyPem.constData(), int(privateKeyPem.size()));
    m_key->key = pem ? PEM_read_bio_PrivateKey(pem, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(pem);
    if (!m_key->key || EVP_PKEY_id(m_key->key) != EVP_PKEY_ED25519)
        throw std::runtime_error("the update feed stand-in's key is not an Ed25519 private key");
    addRoutes();
}

void UpdateFeedFake::addRoutes()
{
    m_publicKey.resize(32);
    size_t length = 32;
    EVP_PKEY_get_raw_public_key(m_key->key, reinterpret_cast<unsigned char*>(m_publicKey.data()), &length);

    server().route(QStringLiteral("/appcast.xml"), QHttpServerRequest::Method::Get,
                   [this](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
        answerFeed(request, std::move(responder));
    });
    server().route(QStringLiteral("/archives/<arg>"), QHttpServerRequest::Method::Get,
                   [this](const QString& name, const QHttpServerRequest& request, QHttpServerResponder&& responder) {
        answerArchive(name, request, std::move(responder));
    });
}

UpdateFeedFake::~UpdateFeedFake() = default;

QByteArray UpdateFeedFake::sign(const QByteArray& message) const
{
    QByteArray signature(64, Qt::Uninitialized);
    size_t length = 64;
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    if (!context || EVP_DigestSignInit(context, nullptr, nullptr, nullptr, m_key->key) != 1
        || EVP_DigestSign(context, reinterpret_cast<unsigned char*>(signature.data()), &length,
                          reinterpret_cast<const unsigned char*>(message.constData()), size_t(message.size()))
            != 1) {
        EVP_MD_CTX_free(context);
        throw std::runtime_error("the update feed stand-in could not sign");
    }
    EVP_MD_CTX_free(context);
    return signature;
}

QUrl UpdateFeedFake::feedUrl() const
{
    return baseUrl().resolved(QUrl(QStringLiteral("appcast.xml")));
}

void UpdateFeedFake::addBuild(const Build& build)
{
    const QByteArray signature = sign(build.archive);
    std::lock_guard lock(m_stateMutex);
    m_builds.push_back({build, signature, build.archive});
}

void UpdateFeedFake::setFeedBody(QByteArray body)
{
    std::lock_guard lock(m_stateMutex);
    m_feedBody = std::move(body);
}

void UpdateFeedFake::setServedArchive(const QString& build, QByteArray bytes)
{
    std::lock_guard lock(m_stateMutex);
    for (Entry& entry : m_builds)
        if (entry.build.build == build)
            entry.served = bytes;
}

QByteArray UpdateFeedFake::feedDocument() const
{
    std::lock_guard lock(m_stateMutex);
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                     "<rss version=\"2.0\" xmlns:vorela=\"https://vorela.app/xml/update-feed/1\">\n<channel>\n"
                     "<title>Vorela</title>\n";
    for (const Entry& entry : m_builds) {
        const QString url = baseUrl().toString() + QStringLiteral("archives/") + entry.build.build
            + QStringLiteral(".zip");
        xml += "<item><title>Version " + entry.build.displayVersion.toHtmlEscaped().toUtf8() + "</title>"
            + "<vorela:version>" + entry.build.build.toUtf8() + "</vorela:version>" + "<vorela:shortVersionString>"
            + entry.build.displayVersion.toHtmlEscaped().toUtf8() + "</vorela:shortVersionString>"
            + (entry.build.critical ? "<vorela:criticalUpdate/>" : "") + "<enclosure url=\"" + url.toUtf8()
            + "\" length=\"" + QByteArray::number(entry.build.archive.size())
            + "\" type=\"application/zip\" vorela:edSignature=\"" + entry.signature.toBase64() + "\"/></item>\n";
    }
    xml += "</channel>\n</rss>\n";
    return xml;
}

void UpdateFeedFake::answerFeed(const QHttpServerRequest& request, QHttpServerResponder&& responder)
{
    record(request);
    QByteArray body;
    {
        std::lock_guard lock(m_stateMutex);
        body = m_feedBody;
    }
    if (body.isEmpty())
        body = feedDocument();
    responder.write(body, "application/rss+xml", QHttpServerResponder::StatusCode::Ok);
}

void UpdateFeedFake::answerArchive(const QString& name, const QHttpServerRequest& request,
                                   QHttpServerResponder&& responder)
{
    record(request);
    std::unique_lock lock(m_stateMutex);
    for (const Entry& entry : m_builds) {
        if (entry.build.build + QStringLiteral(".zip") != name)
            continue;
        const QByteArray served = entry.served;
        lock.unlock();
        responder.write(served, "application/zip", QHttpServerResponder::StatusCode::Ok);
        return;
    }
    lock.unlock();
    responder.write(QHttpServerResponder::StatusCode::NotFound);
}

} // namespace Platform::ServiceFakes
