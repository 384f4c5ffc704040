#pragma once

#include "SpeechEngines/Cloud/http_service.h"

#include "VoiceKit/testing/test_voices.h"

#include "Foundation/oneshot.h"
#include "Foundation/stream.h"
#include "Foundation/testing/log_capture.h"
#include "Foundation/testing/run.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <functional>
#include <stdexcept>

namespace vorela::speech::testing {

class TestVoice final : public voicekit::testing::TestVoice
{
public:
    explicit TestVoice(QString id) : voicekit::testing::TestVoice({.id = std::move(id), .premium = true}) {}
};

class TokenFailure : public std::runtime_error
{
public:
    TokenFailure() : std::runtime_error("no user signed in") {}
};

// Answers with a fixed token, fails, or holds every call until released.
class FakeTokenProvider final : public TokenProviding
{
public:
    explicit FakeTokenProvider(QString token = QStringLiteral("id-token-1")) : token(std::move(token)) {}

    QCoro::Task<QString> fetchToken() override
    {
        ++calls;
        if (hold) {
            fdn::OneShot<bool> wait = release;
            const std::optional<bool> released = co_await wait.wait();
            Q_UNUSED(released);
        }
        if (fail)
            throw TokenFailure();
        // A copy: g++ 12 miscompiles `co_return member;`.
        const QString value = token;
        co_return value;
    }

    QString token;
    bool fail = false;
    bool hold = false;
    fdn::OneShot<bool> release;
    int calls = 0;
};

// Every element of a throwing stream and how it ended.
template<typename T>
struct Drained
{
    QList<T> values;
    std::exception_ptr error;
};

template<typename T>
QCoro::Task<Drained<T>> drain(fdn::AsyncThrowingStream<T> stream)
{
    Drained<T> drained;
    try {
        while (true) {
            std::optional<T> value = co_await stream.next();
            if (!value)
                break;
            drained.values.append(std::move(*value));
        }
    } catch (...) {
        drained.error = std::current_exception();
    }
    co_return drained;
}

// True when `error` is an E; `check` then looks at it.
template<typename E>
bool failsWith(std::exception_ptr error, std::function<void(const E&)> check = {})
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const E& e) {
        if (check)
            check(e);
        return true;
    } catch (...) {
    }
    return false;
}

// The exception a task ends with, or null.
template<typename R>
std::exception_ptr failureOf(QCoro::Task<R> task, fdn::testing::Guard guard = {})
{
    try {
        fdn::testing::runTask(std::move(task), guard);
    } catch (const fdn::testing::GuardExpired&) {
        throw;
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

// Every log line, debug ones included, while it lives.
class LogCapture
{
public:
    LogCapture()
    {
        fdn::LoggingSystem::resetForTesting();
        auto captured = m_captured;
        fdn::LoggingSystem::bootstrap(
            [captured](const QString&) { return std::make_unique<fdn::testing::CapturingLogHandler>(captured); });
    }
    ~LogCapture() { fdn::LoggingSystem::resetForTesting(); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    QStringList lines() const { return m_captured->lines(); }
    QString text() const { return lines().join(QLatin1Char('\n')); }
    QStringList linesFrom(fdn::LogLevel minimum) const { return m_captured->linesFrom(minimum); }

private:
    std::shared_ptr<fdn::testing::CapturedLogLines> m_captured = std::make_shared<fdn::testing::CapturedLogLines>();
};

// For waits on the loopback network: a fake clock must not jump ahead while bytes travel.
inline fdn::testing::Guard realTimeGuard()
{
    fdn::testing::Guard guard;
    guard.realTime = std::chrono::seconds(10);
    guard.autoAdvance = false;
    return guard;
}

} // namespace vorela::speech::testing
