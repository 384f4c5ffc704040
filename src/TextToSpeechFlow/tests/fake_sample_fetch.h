#pragma once
// A sample fetch that waits until the test answers each request, a short tone to answer with, and
// a look into the captured logs.

#include "TextToSpeechFlow/voice_preview_player.h"

#include "OnlineServiceStandIns/speech_service_fake.h"

#include "Foundation/errors.h"
#include "Foundation/oneshot.h"
#include "Foundation/testing/log_capture.h"
#include "Foundation/testing/run.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace TextToSpeechFlow::testing {

inline QByteArray toneWav()
{
    static const QByteArray wav = Platform::ServiceFakes::SpeechServiceFake::toneProducer()(
                                      QStringLiteral("one two three four five"), QString(), QStringLiteral("wav"))
                                      .data;
    return wav;
}

// Each request waits until the test answers it with a body, or with nullopt for a failure.
struct FakeFetch
{
    struct Request
    {
        QUrl url;
        fdn::OneShot<std::optional<QByteArray>> answer;
        bool cancelled = false;
    };
    std::vector<std::shared_ptr<Request>> requests;

    VoicePreviewPlayer::Fetch function()
    {
        return [this](QUrl url, std::stop_token stop) -> QCoro::Task<QByteArray> {
            auto request = std::make_shared<Request>();
            request->url = url;
            requests.push_back(request);
            const auto answer = co_await request->answer.wait(stop);
            if (!answer) {
                request->cancelled = true;
                throw fdn::CancellationError();
            }
            if (!*answer)
                throw std::runtime_error("connection refused");
            co_return **answer;
        };
    }
    void answer(std::size_t index, std::optional<QByteArray> body)
    {
        requests.at(index)->answer.resolve(std::move(body));
        fdn::testing::runUntilIdle();
    }
};

// Whether a line of the captured logs holds `text`.
inline bool hasLogLine(const fdn::testing::CapturedLogLines& logs, const QString& text)
{
    const QStringList lines = logs.lines();
    return std::any_of(lines.begin(), lines.end(), [&text](const QString& line) { return line.contains(text); });
}

} // namespace TextToSpeechFlow::testing
