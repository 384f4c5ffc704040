#include "OnlineServiceStandIns/voice_sample_server_fake.h"

#include "OnlineServiceStandIns/speech_service_fake.h"

#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>

namespace Platform::ServiceFakes {

VoiceSampleServerFake::VoiceSampleServerFake()
{
    server().route(QStringLiteral("/samples/<arg>"), QHttpServerRequest::Method::Get,
                   [this](const QString& name, const QHttpServerRequest& request, QHttpServerResponder&& responder) {
        record(request);
        std::lock_guard lock(m_mutex);
        const auto found = m_samples.find(name);
        if (found == m_samples.end()) {
            responder.write(QByteArray("<html><body><h1>404 Not Found</h1></body></html>"), "text/html",
                            QHttpServerResponder::StatusCode::NotFound);
            return;
        }
        if (found->second.hangs) {
            m_unanswered.push_back(std::make_unique<QHttpServerResponder>(std::move(responder)));
            return;
        }
        responder.write(found->second.body, found->second.contentType,
                        static_cast<QHttpServerResponder::StatusCode>(found->second.status));
    });
}

VoiceSampleServerFake::~VoiceSampleServerFake() = default;

QByteArray VoiceSampleServerFake::espeakSample(const QString& text, Encoding encoding)
{
    return SpeechServiceFake::espeakAudioFile(text, encoding == Encoding::mp3);
}

void VoiceSampleServerFake::addSample(const QString& name, QByteArray body, QByteArray contentType, int status)
{
    std::lock_guard lock(m_mutex);
    m_samples[name] = Sample{std::move(body), std::move(contentType), status, false};
}

void VoiceSampleServerFake::addHangingSample(const QString& name)
{
    std::lock_guard lock(m_mutex);
    m_samples[name] = Sample{{}, {}, 200, true};
}

QUrl VoiceSampleServerFake::sampleUrl(const QString& name) const
{
    return baseUrl().resolved(QUrl(QStringLiteral("samples/") + name));
}

} // namespace Platform::ServiceFakes
