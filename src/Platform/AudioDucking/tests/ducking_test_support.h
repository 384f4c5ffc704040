#pragma once
// Tests of ducking against a real sound server: the test's own view of the server's streams
// and programs that play (paplay) under names of their own.

#include "Platform/PulseAudio/pulse_loop.h"

#include <QProcess>
#include <QStringList>
#include <QUuid>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace Platform::testing {

using namespace std::chrono_literals;

constexpr std::uint32_t eightyPercent = 52428;
constexpr std::uint32_t fortyPercent = 26214;

struct Seen
{
    std::vector<std::uint32_t> volume;
    bool mute = false;
};

// The test's own view of the server.
class Server
{
public:
    // `address` empty: the session's server.
    explicit Server(const QString& address = {}) : m_loop(QStringLiteral("ducking test"), address, 2s) {}

    // The stream of process `pid`, if it plays.
    std::optional<Seen> streamOf(qint64 pid)
    {
        struct Result
        {
            qint64 pid;
            std::optional<Seen> seen;
        } result{pid, std::nullopt};
        auto onInfo = [](pa_context*, const pa_sink_input_info* info, int eol, void* user) {
            auto* r = static_cast<Result*>(user);
            if (eol || !info)
                return;
            const char* id = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_ID);
            if (id && QByteArray(id).toLongLong() == r->pid)
                r->seen = Seen{
                    std::vector<std::uint32_t>(info->volume.values, info->volume.values + info->volume.channels),
                    info->mute != 0};
        };
        Pulse::LoopLock lock(m_loop.mainloop());
        EXPECT_TRUE(Pulse::awaitOperation(m_loop.mainloop(), 2s, [&] {
            return pa_context_get_sink_input_info_list(m_loop.context(), onInfo, &result);
        }));
        return result.seen;
    }

    Pulse::Loop& loop() { return m_loop; }

private:
    Pulse::Loop m_loop;
};

// A program of its own name, so that what the server remembers for it is this test's alone.
class Player
{
public:
    // `sink` empty: the server's default sink.
    explicit Player(const QString& application, std::optional<std::uint32_t> volume = eightyPercent,
                    const QString& server = {}, const QString& sink = {})
    {
        QStringList arguments{QStringLiteral("--raw"), QStringLiteral("--property=application.name=") + application};
        if (!server.isEmpty())
            arguments << QStringLiteral("--server=") + server;
        if (!sink.isEmpty())
            arguments << QStringLiteral("--device=") + sink;
        if (volume)
            arguments << QStringLiteral("--volume=%1").arg(*volume);
        arguments << QStringLiteral("/dev/zero");
        m_process.start(QStringLiteral("paplay"), arguments);
        EXPECT_TRUE(m_process.waitForStarted(5000));
    }
    ~Player() { stop(); }

    qint64 pid() const { return m_pid ? m_pid : m_process.processId(); }
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_pid = m_process.processId();
        m_process.kill();
        m_process.waitForFinished(5000);
    }

private:
    QProcess m_process;
    qint64 m_pid = 0;
};

inline QString uniqueApplication()
{
    return QStringLiteral("ducking-test-") + QUuid::createUuid().toString(QUuid::Id128).left(12);
}

inline std::vector<std::uint32_t> stereo(std::uint32_t v)
{
    return {v, v};
}

} // namespace Platform::testing
