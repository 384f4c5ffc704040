#include "VMSNetworking/vms_api.h"

#include "VMSNetworking/multipart_body.h"

#include <QUuid>

#include <map>

namespace VMSNetworking {

namespace {

struct ScopesInput
{
    QList<vms::VMSScope> scopes;
};
FDN_JSON_FIELDS(ScopesInput, scopes)

HTTPService::Query scopeQuery(const vms::VMSScope& scope)
{
    return {{QStringLiteral("scope"), scope.rawValue()}};
}

struct SlugsInput
{
    QStringList slugs;
};
FDN_JSON_FIELDS(SlugsInput, slugs)

struct ListResponse
{
    QList<vms::VMSVoice> data;
};
FDN_JSON_FIELDS(ListResponse, data)

struct RemovalResponse
{
    QString message;
};
FDN_JSON_FIELDS(RemovalResponse, message)

struct MultipartUpload
{
    QString boundary;
    QByteArray body;
};

template<typename Request>
MultipartUpload multipartUpload(const Request& request)
{
    MultipartUpload upload{QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(), {}};
    MultipartBodyContext context(upload.boundary, QStringLiteral("\r\n"));
    appendFormParts(context, request.formParts());
    upload.body = context.snapshot();
    return upload;
}

} // namespace

VMSAPI::VMSAPI(QUrl baseURL, fdn::HttpClient* session, std::shared_ptr<TokenProviding> tokenProvider)
    : m_http(std::make_shared<const HTTPService>(std::move(baseURL), session, std::move(tokenProvider)))
    , m_personal(m_http)
{
}

QCoro::Task<QList<vms::VMSVoice>> VMSAPI::voices(vms::VMSScope scope) const
{
    const HTTPService::Query query = scopeQuery(scope);
    const auto voices = co_await m_http->request<QList<vms::VMSVoice>>(
        HTTPService::Endpoint::publicVoices(), HTTPService::Method::get, HTTPService::ContentType::json(), query);
    co_return voices;
}

QCoro::Task<QHash<vms::VMSScope, QList<vms::VMSVoice>>> VMSAPI::voices(QList<vms::VMSScope> scopes) const
{
    QHash<vms::VMSScope, QList<vms::VMSVoice>> result;
    if (scopes.isEmpty())
        co_return result;
    const QByteArray body = fdn::JsonEncoder().encode(ScopesInput{std::move(scopes)});
    const auto byScope = co_await m_http->request<std::map<QString, QList<vms::VMSVoice>>>(
        HTTPService::Endpoint::publicVoicesByScopes(), HTTPService::Method::post, HTTPService::ContentType::json(), {},
        {}, body);
    for (const auto& [rawValue, voices] : byScope)
        result.insert(vms::VMSScope::fromRawValue(rawValue), voices);
    co_return result;
}

QCoro::Task<QList<vms::VMSVoiceDetails>> VMSAPI::details(QStringList slugs) const
{
    QList<vms::VMSVoiceDetails> result;
    if (slugs.isEmpty())
        co_return result;
    const QByteArray body = fdn::JsonEncoder().encode(SlugsInput{std::move(slugs)});
    const auto bySlug = co_await m_http->request<std::map<QString, vms::VMSVoiceDetails>>(
        HTTPService::Endpoint::publicVoicesBySlugs(), HTTPService::Method::post, HTTPService::ContentType::json(), {},
        {}, body);
    for (const auto& entry : bySlug)
        result.append(entry.second);
    co_return result;
}

QCoro::Task<vms::VMSVoiceDetails> VMSAPI::details(QString slug) const
{
    QStringList slugs{std::move(slug)};
    const QList<vms::VMSVoiceDetails> found = co_await details(std::move(slugs));
    if (found.isEmpty())
        throw URLError(URLError::Code::cannotParseResponse);
    co_return found.first();
}

QCoro::Task<QList<vms::VMSVoice>> VMSAPI::Personal::voices() const
{
    const auto response = co_await m_http->request<ListResponse>(
        HTTPService::Endpoint::personalVoices(), HTTPService::Method::get, HTTPService::ContentType::json());
    co_return response.data;
}

QCoro::Task<vms::VMSVoice> VMSAPI::Personal::create(vms::VMSCreateVoiceRequest request) const
{
    MultipartUpload upload = multipartUpload(request);
    const HTTPService::ContentType contentType = HTTPService::ContentType::multipart(upload.boundary);
    const auto voice = co_await m_http->request<vms::VMSVoice>(HTTPService::Endpoint::personalVoices(),
                                                               HTTPService::Method::post, contentType, {}, {},
                                                               std::move(upload.body));
    co_return voice;
}

QCoro::Task<vms::VMSVoice> VMSAPI::Personal::edit(vms::VMSVoice voice, vms::VMSEditVoiceRequest request) const
{
    MultipartUpload upload = multipartUpload(request);
    const HTTPService::ContentType contentType = HTTPService::ContentType::multipart(upload.boundary);
    const auto changed = co_await m_http->request<vms::VMSVoice>(HTTPService::Endpoint::personalVoice(voice.id),
                                                                 HTTPService::Method::patch, contentType, {}, {},
                                                                 std::move(upload.body));
    co_return changed;
}

QCoro::Task<void> VMSAPI::Personal::remove(vms::VMSVoice voice) const
{
    // The service's message is not shown; decoding it only checks the answer's form.
    co_await m_http->request<RemovalResponse>(HTTPService::Endpoint::personalVoice(voice.id), HTTPService::Method::del,
                                              HTTPService::ContentType::text());
}

} // namespace VMSNetworking
