#pragma once

// Stand-in of the voice catalogue service's public voices: GET /public-voices?scope=<scope>
// answers that scope's voices, POST /public-voices/get-by-scopes answers every scope named in the
// body's "scopes", and GET /personal-voices a user without voices of their own. A scope never set
// has no voices. Records are written in the service's JSON form. GET /samples/<name> and
// GET /avatars/<name> answer a file added under that name (404 for any other), so a catalogue can
// point at samples and avatars of its own.

#include "OnlineServiceStandIns/loopback_service.h"

#include <QByteArray>
#include <QJsonArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <map>
#include <mutex>
#include <optional>

namespace Platform::ServiceFakes {

class VoiceCatalogueServiceFake final : public LoopbackService
{
public:
    struct Voice
    {
        QString slug;
        QString name;
        QString locale; // "en-US"
        QString gender = QStringLiteral("female");
        std::optional<QUrl> avatarUrl;
        // Samples in the locale's language.
        QList<QUrl> previewUrls;
        // Last, so the catalogue's own voices are written without it.
        QString provider = QStringLiteral("vorela");
    };

    VoiceCatalogueServiceFake();
    // At the port the application is configured with; throws when it is taken.
    explicit VoiceCatalogueServiceFake(quint16 port);

    void setVoices(const QString& scope, QList<Voice> voices);
    void addSample(const QString& name, QByteArray body, QByteArray contentType);
    // Made by `produce` at the first request and kept; an empty body answers 404.
    void addSample(const QString& name, std::function<QByteArray()> produce, QByteArray contentType);
    void addAvatar(const QString& name, QByteArray body, QByteArray contentType);
    // "http://127.0.0.1:<port>/samples/<name>", "http://127.0.0.1:<port>/avatars/<name>"
    QUrl sampleUrl(const QString& name) const;
    QUrl avatarUrl(const QString& name) const;

private:
    void addRoutes();
    void addFileRoute(const QString& folder);
    // The scope's voices as a JSON array.
    QJsonArray voicesOf(const QString& scope);

    std::mutex m_mutex;
    std::map<QString, QList<Voice>> m_voices;
    struct File
    {
        QByteArray body;
        QByteArray contentType;
        std::function<QByteArray()> produce; // until the first request
    };
    // By "<folder>/<name>".
    std::map<QString, File> m_files;
};

} // namespace Platform::ServiceFakes
