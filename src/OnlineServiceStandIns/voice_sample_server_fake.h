#pragma once

// Stand-in of the server of voice samples: GET /samples/<name> answers the body registered under
// that name with its status and content type, never answers a name registered as hanging, and
// answers 404 with an HTML page for any other name. espeak-ng speech as MP3 or WAV for bodies.

#include "OnlineServiceStandIns/loopback_service.h"

#include <QByteArray>
#include <QString>

#include <map>
#include <memory>
#include <mutex>
#include <vector>

class QHttpServerResponder;

namespace Platform::ServiceFakes {

class VoiceSampleServerFake final : public LoopbackService
{
public:
    enum class Encoding { mp3, wav };

    VoiceSampleServerFake();
    ~VoiceSampleServerFake() override;

    // espeak-ng (American English) saying `text`; empty when espeak-ng or the encoder is missing.
    static QByteArray espeakSample(const QString& text, Encoding encoding);

    void addSample(const QString& name, QByteArray body, QByteArray contentType = "audio/mpeg", int status = 200);
    void addHangingSample(const QString& name);
    // "http://127.0.0.1:<port>/samples/<name>"
    QUrl sampleUrl(const QString& name) const;

private:
    struct Sample
    {
        QByteArray body;
        QByteArray contentType;
        int status = 200;
        bool hangs = false;
    };

    std::mutex m_mutex;
    std::map<QString, Sample> m_samples;
    std::vector<std::unique_ptr<QHttpServerResponder>> m_unanswered;
};

} // namespace Platform::ServiceFakes
