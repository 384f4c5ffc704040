// The program's drawing and its end when no thread can start (seen when the machine ran out of
// processes): the test program runs itself as a child whose address space is then full, so that
// every thread start fails as it did there, and the child draws with Qt's raster engine and gets
// SIGTERM.

#include "app/termination_signals.h"

#include "Foundation/thread_pool.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QProcess>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr char childVariable[] = "VORELA_PROGRAM_END_CHILD";
constexpr char markVariable[] = "VORELA_PROGRAM_END_MARK";
constexpr auto grace = std::chrono::seconds(1);

void say(const char* line)
{
    std::fprintf(stdout, "%s\n", line);
    std::fflush(stdout);
}

// What the termination writes; the parent reads it back.
void writeMark()
{
    QFile mark(qEnvironmentVariable(markVariable));
    if (mark.open(QIODevice::WriteOnly))
        mark.write("written");
}

// From here on a thread start fails: the address space has room for small allocations, none for
// a thread's stack.
bool fillAddressSpace()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return false;
    const rlim_t pages = statm.readAll().split(' ').constFirst().toULongLong();
    const rlimit limit{pages * rlim_t(::sysconf(_SC_PAGESIZE)) + 2 * 1024 * 1024, RLIM_INFINITY};
    if (::setrlimit(RLIMIT_AS, &limit) != 0)
        return false;
    pthread_t thread;
    const int started = ::pthread_create(
        &thread, nullptr, [](void*) -> void* { return nullptr; }, nullptr);
    if (started == 0)
        ::pthread_join(thread, nullptr);
    return started != 0;
}

// Fills the raster engine splits over Qt's pool, a translucent colour and a gradient, onto an
// image made while memory could still be had; true when both reached the image.
bool drawLargeFills(QImage& image)
{
    image.fill(Qt::white);
    QPainter painter(&image);
    if (!painter.isActive())
        return false;
    painter.fillRect(image.rect(), QColor(0, 0, 0, 128));
    QLinearGradient gradient(0, 0, 0, image.height());
    gradient.setColorAt(0, QColor(255, 0, 0, 128));
    gradient.setColorAt(1, QColor(0, 0, 255, 128));
    painter.fillRect(image.rect(), gradient);
    painter.end();
    const QColor top = image.pixelColor(600, 0);
    const QColor bottom = image.pixelColor(600, image.height() - 1);
    return top.red() > 150 && top.blue() < 100 && bottom.blue() > 150 && bottom.red() < 100;
}

// "draw": the program's start (drawing threads kept), then no thread can start, then it draws
// and waits in its loop for SIGTERM. "stuck": the main thread never gets back to its loop.
int runChild(const QByteArray& mode)
{
    int argc = 1;
    char name[] = "program_end_child";
    char* argv[] = {name, nullptr};
    if (mode == "draw") {
        QGuiApplication app(argc, argv);
        fdn::keepDrawingThreadsStarted(4, std::chrono::seconds(5));
        vorela::endOnTerminationSignals(
            &app,
            [] {
            writeMark();
            QCoreApplication::quit();
            },
            grace);
        QImage image(1200, 1200, QImage::Format_ARGB32_Premultiplied);
        if (!fillAddressSpace()) {
            say("threads still start");
            return 3;
        }
        say(drawLargeFills(image) ? "drawn" : "not drawn");
        QTimer::singleShot(0, &app, [] { say("ready"); });
        return QGuiApplication::exec();
    }
    QCoreApplication app(argc, argv);
    vorela::endOnTerminationSignals(
        &app,
        [] {
        writeMark();
        QCoreApplication::quit();
        },
        grace);
    say("ready");
    QSemaphore never;
    never.acquire();
    return 4;
}

// The child's part runs before the test main, in the process the parent started.
const int childStatus = [] {
    const QByteArray mode = qgetenv(childVariable);
    if (mode.isEmpty())
        return 0;
    const int status = runChild(mode);
    std::fflush(stdout);
    ::_exit(status);
}();

struct Child
{
    explicit Child(const char* mode)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(childVariable), QString::fromLatin1(mode));
        environment.insert(QString::fromLatin1(markVariable), dir.filePath(QStringLiteral("mark")));
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QCoreApplication::applicationFilePath(), {});
    }
    ~Child()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    // The next line of the child's output; empty when none came in time.
    QByteArray line(int ms = 20000)
    {
        QElapsedTimer clock;
        clock.start();
        while (!process.canReadLine() && clock.elapsed() < ms && process.state() != QProcess::NotRunning)
            process.waitForReadyRead(100);
        return process.readLine().trimmed();
    }
    bool terminate() { return process.processId() > 0 && ::kill(pid_t(process.processId()), SIGTERM) == 0; }
    QByteArray mark() const
    {
        QFile file(dir.filePath(QStringLiteral("mark")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir dir;
    QProcess process;
};

TEST(ProgramEnd, DrawingEndsWhenNoThreadCanStartAndSigtermEndsItWithItsDataWritten)
{
    ASSERT_EQ(childStatus, 0);
    Child child("draw");
    ASSERT_EQ(child.line(), "drawn") << "the fills waited on a thread that never started";
    ASSERT_EQ(child.line(), "ready");
    ASSERT_TRUE(child.terminate());
    ASSERT_TRUE(child.process.waitForFinished(10000));
    EXPECT_EQ(child.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.process.exitCode(), 0);
    EXPECT_EQ(child.mark(), "written");
}

TEST(ProgramEnd, SigtermEndsAProgramWhoseMainThreadNeverGetsBackToItsLoop)
{
    Child child("stuck");
    ASSERT_EQ(child.line(), "ready");
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(child.terminate());
    ASSERT_TRUE(child.process.waitForFinished(10000)) << "SIGTERM did not end the program";
    EXPECT_GE(clock.elapsed(), std::chrono::milliseconds(grace).count() - 100) << "ended before its grace";
    // Ended by the signal, as a program without a handler for it ends.
    EXPECT_EQ(child.process.exitStatus(), QProcess::CrashExit);
    EXPECT_EQ(child.process.exitCode(), SIGTERM);
}

} // namespace
