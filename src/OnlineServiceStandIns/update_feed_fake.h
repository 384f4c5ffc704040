#pragma once

// Stand-in of the update feed host: GET /appcast.xml answers the feed of the builds a test
// added, each archive signed at test time with a key made for this stand-in, and GET
// /archives/<build>.zip answers that build's archive. A test may replace the feed's or an
// archive's bytes (hostile feeds, archives that differ from what was signed, longer ones).

#include "OnlineServiceStandIns/loopback_service.h"

#include <map>

class QHttpServerResponder;

namespace Platform::ServiceFakes {

class UpdateFeedFake final : public LoopbackService
{
public:
    UpdateFeedFake();
    // Signing with the Ed25519 private key `privateKeyPem` (PEM), listening on `ports`.
    UpdateFeedFake(const QByteArray& privateKeyPem, const LoopbackPorts& ports);
    ~UpdateFeedFake() override;

    // The raw Ed25519 public key (32 bytes) whose private half signs the archives.
    QByteArray publicKey() const { return m_publicKey; }
    QByteArray sign(const QByteArray& message) const;
    QUrl feedUrl() const;

    struct Build
    {
        QString build;
        QString displayVersion;
        QByteArray archive;
        bool critical = false;
    };
    void addBuild(const Build& build);
    // The feed's bytes in place of the built feed; empty: the built one again.
    void setFeedBody(QByteArray body);
    // Bytes served for the build's archive in place of those signed.
    void setServedArchive(const QString& build, QByteArray bytes);

    QByteArray feedDocument() const;

private:
    void addRoutes();
    struct Entry
    {
        Build build;
        QByteArray signature;
        QByteArray served;
    };
    void answerFeed(const QHttpServerRequest& request, QHttpServerResponder&& responder);
    void answerArchive(const QString& name, const QHttpServerRequest& request, QHttpServerResponder&& responder);

    struct Key;
    std::unique_ptr<Key> m_key;
    QByteArray m_publicKey;
    mutable std::mutex m_stateMutex;
    std::vector<Entry> m_builds;
    QByteArray m_feedBody;
};

} // namespace Platform::ServiceFakes
