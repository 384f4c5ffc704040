#pragma once

// Loopback stand-in of the remote flag service's features endpoint:
//     GET /api/features/<client key>
// answered with the features document, plain or encrypted (AES-128-CBC, "<iv>.<data>" in
// base64), or with one of the faults clients must survive. Another client key gets the
// service's error answer.

#include "OnlineServiceStandIns/loopback_service.h"

#include <QJsonObject>

#include <memory>
#include <mutex>
#include <vector>

class QHttpServerResponder;

namespace Platform::ServiceFakes {

class FeatureFlagsFake final : public LoopbackService
{
public:
    enum class Fault {
        none,
        httpError, // the set status with a JSON error body
        html, // 200 with an HTML page, as a captive portal or a proxy answers
        truncatedJson, // 200 with the document cut off halfway
        errorBody, // 200 with {"status": 400, "error": ...}
        wrongTypes, // 200 with "features" as a list
        badCiphertext, // 200 with "encryptedFeatures" that no key opens
    };

    explicit FeatureFlagsFake(QString clientKey = QStringLiteral("sdk-test-client"), const LoopbackPorts& ports = {});
    ~FeatureFlagsFake() override;

    const QString& clientKey() const { return m_clientKey; }
    // The host to configure in the client: "http://127.0.0.1:<port>/".
    QString apiHost() const { return baseUrl().toString(); }

    // Answers these features in the plain form.
    void setFeatures(const QJsonObject& features);
    // Answers these features encrypted with `keyBase64` only.
    void setEncryptedFeatures(const QJsonObject& features, const QString& keyBase64);
    void setFault(Fault fault, int httpStatus = 500);
    // While on, answers wait; switching it off sends the held ones in arrival order.
    void holdAnswers(bool hold);
    std::size_t heldAnswers() const;

    // A fresh random 128-bit key in base64.
    static QString makeKey();
    // "<iv base64>.<cipher text base64>" of `plain` under the key, with a random vector.
    static QString encrypt(const QByteArray& plain, const QString& keyBase64);

private:
    struct Answer
    {
        int status = 200;
        QByteArray contentType;
        QByteArray body;
    };
    Answer currentAnswer(const QString& clientKey) const;
    static void send(QHttpServerResponder& responder, const Answer& answer);

    const QString m_clientKey;
    mutable std::mutex m_answerMutex;
    QJsonObject m_features;
    QString m_keyBase64;
    Fault m_fault = Fault::none;
    int m_status = 500;
    bool m_hold = false;
    std::vector<std::pair<std::unique_ptr<QHttpServerResponder>, Answer>> m_held;
};

} // namespace Platform::ServiceFakes
