// Ducking with no sound server, or one that never answers: a bounded failure that changes
// nothing, never a hang.

#include "Platform/AudioDucking/duck_journal.h"
#include "Platform/AudioDucking/pulse_output_ducker.h"

#include "Foundation/serial_queue.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace Platform {
namespace {

using namespace std::chrono_literals;

// A listening socket that never answers: the client waits for a server that stays silent.
class SilentServer
{
public:
    explicit SilentServer(const QString& path)
    {
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        std::memcpy(address.sun_path, name.constData(), std::min<size_t>(name.size(), sizeof address.sun_path - 1));
        EXPECT_EQ(::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(m_fd, 4), 0);
    }
    ~SilentServer() { ::close(m_fd); }

private:
    int m_fd = -1;
};

TEST(PulseOutputDuckerOfflineTest, NoServerOrASilentOneFailsInBoundedTimeAndChangesNothing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    SilentServer silent(dir.filePath(QStringLiteral("silent")));
    const QString servers[] = {
        QStringLiteral("unix:") + dir.filePath(QStringLiteral("none")),
        QStringLiteral("unix:") + dir.filePath(QStringLiteral("silent")),
    };
    fdn::SerialQueue queue(QStringLiteral("com.vorela.audioDucking"));
    for (const QString& server : servers) {
        PulseDuckerOptions options;
        options.server = server;
        options.timeout = 300ms;
        options.journalFolder = dir.filePath(QStringLiteral("journal"));
        auto ducker = std::make_unique<PulseOutputDucker>(queue.executor(), options);
        const auto started = std::chrono::steady_clock::now();
        EXPECT_FALSE(queue.sync([&] { return ducker->duck(0.5f, false); })) << server.toStdString();
        queue.sync([&] {
            ducker->restore();
            ducker->restoreLeftovers();
            ducker.reset();
        });
        EXPECT_LT(std::chrono::steady_clock::now() - started, 5s) << server.toStdString();
        EXPECT_TRUE(duckJournals(options.journalFolder).isEmpty());
    }
}

} // namespace
} // namespace Platform
