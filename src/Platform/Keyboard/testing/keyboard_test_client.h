#pragma once

// The keyboard test client as a child process: it types through XTest, grabs the keyboard or
// logs keys from its own connection, so its keys come from another process than the test's own.
// The including target defines VORELA_KEYBOARD_TEST_CLIENT as the client's path.

#include <QProcess>
#include <QString>
#include <QStringList>

#include <csignal>
#include <cstdint>
#include <initializer_list>
#include <utility>

#include <sys/types.h>

#ifndef VORELA_KEYBOARD_TEST_CLIENT
#error "VORELA_KEYBOARD_TEST_CLIENT must name the keyboard test client"
#endif

namespace Platform::Keyboard::testing {

class KeyboardTestClient
{
public:
    explicit KeyboardTestClient(const QStringList& arguments)
    {
        m_process.start(QStringLiteral(VORELA_KEYBOARD_TEST_CLIENT), arguments);
        m_ready = m_process.waitForStarted(5000) && m_process.waitForReadyRead(10000)
            && m_process.readAll().contains("ready");
    }
    ~KeyboardTestClient()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(3000))
            m_process.kill();
        m_process.waitForFinished(3000);
    }
    KeyboardTestClient(const KeyboardTestClient&) = delete;
    KeyboardTestClient& operator=(const KeyboardTestClient&) = delete;

    bool ready() const { return m_ready; }
    std::int64_t pid() const { return m_process.processId(); }
    void finish()
    {
        m_process.closeWriteChannel();
        m_process.waitForFinished(5000);
    }
    void kill()
    {
        ::kill(pid_t(m_process.processId()), SIGKILL);
        m_process.waitForFinished(5000);
    }

private:
    QProcess m_process;
    bool m_ready = false;
};

// The client's arguments for typing these X keycodes, each pressed (true) or released (false).
inline QStringList typing(std::initializer_list<std::pair<int, bool>> keys)
{
    QStringList arguments{QStringLiteral("type")};
    for (const auto& [keycode, down] : keys)
        arguments << QStringLiteral("%1:%2").arg(keycode).arg(down ? 1 : 0);
    return arguments;
}

} // namespace Platform::Keyboard::testing
