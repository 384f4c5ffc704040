#pragma once

// Stand-in of the voice catalogue service's public voices: GET /public-voices?scope=<scope>
// answers that scope's voices, POST /public-voices/get-by-scopes answers every scope named in the
// body's "scopes", and GET /personal-voices a user without voices of their own. A scope never set
// has no voices. Records are written in the service's JSON form.

#include "OnlineServiceStandIns/loopback_service.h"

#include <QByteArray>
#include <QJsonArray>
#include <QList>
#include <QString>
#include <QUrl>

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
    };

    VoiceCatalogueServiceFake();
    // At the port the application is configured with; throws when it is taken.
    explicit VoiceCatalogueServiceFake(quint16 port);

    void setVoices(const QString& scope, QList<Voice> voices);

private:
    void addRoutes();
    // The scope's voices as a JSON array.
    QJsonArray voicesOf(const QString& scope);

    std::mutex m_mutex;
    std::map<QString, QList<Voice>> m_voices;
};

} // namespace Platform::ServiceFakes
