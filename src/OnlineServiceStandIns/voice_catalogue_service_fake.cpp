#include "OnlineServiceStandIns/voice_catalogue_service_fake.h"

#include "OnlineServiceStandIns/request_bodies_p.h"

#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonDocument>
#include <QJsonObject>

#include <utility>

namespace Platform::ServiceFakes {

namespace {

QJsonObject voiceRecord(const VoiceCatalogueServiceFake::Voice& voice)
{
    const QString language = voice.locale.section(u'-', 0, 0);
    QJsonArray previews;
    for (const QUrl& url : voice.previewUrls)
        previews.append(QJsonObject{{QStringLiteral("previewUrl"), url.toString(QUrl::FullyEncoded)},
                                    {QStringLiteral("language"), language}});
    return QJsonObject{
        {QStringLiteral("slug"), voice.slug},
        {QStringLiteral("provider"), voice.provider},
        {QStringLiteral("name"), voice.name},
        {QStringLiteral("gender"), voice.gender},
        {QStringLiteral("locale"), voice.locale},
        {QStringLiteral("avatarUrl"),
         voice.avatarUrl ? QJsonValue(voice.avatarUrl->toString(QUrl::FullyEncoded)) : QJsonValue()},
        {QStringLiteral("previews"), previews},
        {QStringLiteral("tags"), QJsonArray()},
    };
}

void answerJson(QHttpServerResponder& responder, const QJsonDocument& document)
{
    responder.write(document.toJson(QJsonDocument::Compact), "application/json");
}

} // namespace

VoiceCatalogueServiceFake::VoiceCatalogueServiceFake()
{
    addRoutes();
}

VoiceCatalogueServiceFake::VoiceCatalogueServiceFake(quint16 port)
    : LoopbackService(port == 0 ? LoopbackPorts{} : LoopbackPorts{port})
{
    addRoutes();
}

void VoiceCatalogueServiceFake::addRoutes()
{
    server().route(QStringLiteral("/public-voices"), QHttpServerRequest::Method::Get,
                   [this](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
        record(request);
        answerJson(responder, QJsonDocument(voicesOf(request.query().queryItemValue(QStringLiteral("scope")))));
    });
    server().route(QStringLiteral("/public-voices/get-by-scopes"), QHttpServerRequest::Method::Post,
                   [this](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
        record(request);
        const std::optional<QStringList> scopes = requestedScopes(request.body());
        if (!scopes) {
            responder.write(QByteArray(R"({"detail":{"statusCode":400,"error":"Bad Request","message":"scopes"}})"),
                            "application/json", QHttpServerResponder::StatusCode::BadRequest);
            return;
        }
        QJsonObject byScope;
        for (const QString& scope : *scopes)
            byScope.insert(scope, voicesOf(scope));
        answerJson(responder, QJsonDocument(byScope));
    });
    addFileRoute(QStringLiteral("samples"));
    addFileRoute(QStringLiteral("avatars"));
    server().route(QStringLiteral("/personal-voices"), QHttpServerRequest::Method::Get,
                   [this](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
        record(request);
        answerJson(responder, QJsonDocument(QJsonObject{{QStringLiteral("data"), QJsonArray()}}));
    });
}

void VoiceCatalogueServiceFake::setVoices(const QString& scope, QList<Voice> voices)
{
    std::lock_guard lock(m_mutex);
    m_voices[scope] = std::move(voices);
}

void VoiceCatalogueServiceFake::addFileRoute(const QString& folder)
{
    server().route(
        QStringLiteral("/") + folder + QStringLiteral("/<arg>"), QHttpServerRequest::Method::Get,
        [this, folder](const QString& name, const QHttpServerRequest& request, QHttpServerResponder&& responder) {
        record(request);
        std::lock_guard lock(m_mutex);
        const auto found = m_files.find(folder + u'/' + name);
        if (found != m_files.end() && found->second.produce)
            found->second.body = std::exchange(found->second.produce, nullptr)();
        if (found == m_files.end() || found->second.body.isEmpty()) {
            responder.write(QByteArray("<html><body><h1>404 Not Found</h1></body></html>"), "text/html",
                            QHttpServerResponder::StatusCode::NotFound);
            return;
        }
        responder.write(found->second.body, found->second.contentType);
        });
}

void VoiceCatalogueServiceFake::addSample(const QString& name, QByteArray body, QByteArray contentType)
{
    std::lock_guard lock(m_mutex);
    m_files[QStringLiteral("samples/") + name] = {std::move(body), std::move(contentType), {}};
}

void VoiceCatalogueServiceFake::addSample(const QString& name, std::function<QByteArray()> produce,
                                          QByteArray contentType)
{
    std::lock_guard lock(m_mutex);
    m_files[QStringLiteral("samples/") + name] = {{}, std::move(contentType), std::move(produce)};
}

void VoiceCatalogueServiceFake::addAvatar(const QString& name, QByteArray body, QByteArray contentType)
{
    std::lock_guard lock(m_mutex);
    m_files[QStringLiteral("avatars/") + name] = {std::move(body), std::move(contentType), {}};
}

QUrl VoiceCatalogueServiceFake::sampleUrl(const QString& name) const
{
    return baseUrl().resolved(QUrl(QStringLiteral("samples/") + name));
}

QUrl VoiceCatalogueServiceFake::avatarUrl(const QString& name) const
{
    return baseUrl().resolved(QUrl(QStringLiteral("avatars/") + name));
}

QJsonArray VoiceCatalogueServiceFake::voicesOf(const QString& scope)
{
    std::lock_guard lock(m_mutex);
    QJsonArray records;
    const auto found = m_voices.find(scope);
    if (found != m_voices.end()) {
        for (const Voice& voice : found->second)
            records.append(voiceRecord(voice));
    }
    return records;
}

} // namespace Platform::ServiceFakes
