#pragma once

// The typed client of the voice catalogue service: public voice lists and details, and the
// signed-in user's personal voices. Every operation is one request; errors reach the caller as
// they are.

#include "VMSCore/scope.h"
#include "VMSCore/voice.h"
#include "VMSCore/voice_requests.h"
#include "VMSNetworking/catalogue_http_service.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <stdexcept>

namespace VMSNetworking {

// The catalogue client's own refusals: an answer that decoded but does not hold what was asked
// for, or a personal operation while nobody is signed in.
class URLError : public std::runtime_error
{
public:
    enum class Code { cannotParseResponse, userAuthenticationRequired, resourceUnavailable };
    explicit URLError(Code code) : std::runtime_error("catalogue request refused"), m_code(code) {}
    Code code() const { return m_code; }

private:
    Code m_code;
};

class VMSAPI
{
public:
    using TokenProviding = VMSNetworking::TokenProviding;

    class Personal
    {
    public:
        explicit Personal(std::shared_ptr<const HTTPService> http) : m_http(std::move(http)) {}

        QCoro::Task<QList<vms::VMSVoice>> voices() const;
        // Multipart uploads, each with a fresh boundary; the answer is the voice as the service keeps it.
        QCoro::Task<vms::VMSVoice> create(vms::VMSCreateVoiceRequest request) const;
        QCoro::Task<vms::VMSVoice> edit(vms::VMSVoice voice, vms::VMSEditVoiceRequest request) const;
        QCoro::Task<void> remove(vms::VMSVoice voice) const;

    private:
        std::shared_ptr<const HTTPService> m_http;
    };

    // `session` is not owned and must outlive the client.
    VMSAPI(QUrl baseURL, fdn::HttpClient* session, std::shared_ptr<TokenProviding> tokenProvider);

    const Personal& personal() const { return m_personal; }
    const HTTPService& http() const { return *m_http; }

    QCoro::Task<QList<vms::VMSVoice>> voices(vms::VMSScope scope) const;
    // Exactly the scopes the service answered, which may be fewer or others than asked for; no
    // request for none.
    QCoro::Task<QHash<vms::VMSScope, QList<vms::VMSVoice>>> voices(QList<vms::VMSScope> scopes) const;

    // In the answer's own order, which is not the order of the slugs; no request for none.
    QCoro::Task<QList<vms::VMSVoiceDetails>> details(QStringList slugs) const;
    // Throws URLError cannotParseResponse when the answer holds no voice.
    QCoro::Task<vms::VMSVoiceDetails> details(QString slug) const;

private:
    std::shared_ptr<const HTTPService> m_http;
    Personal m_personal;
};

} // namespace VMSNetworking
