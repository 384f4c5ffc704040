#include "Platform/DesktopSession/gl_renderer_probe.h"

#include <QByteArrayList>
#include <QFile>

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <X11/Xlib.h>
#include <wayland-client.h>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace Platform::DesktopSession {

namespace {

constexpr unsigned glRendererName = 0x1F01; // GL_RENDERER

// A forked child of a process with other threads could find a lock held for good (the loader's,
// the heap's): then nothing is read.
bool onlyThreadOfThisProcess()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("Threads:"))
            return line.mid(8).trimmed() == "1";
    }
    return false;
}

bool hasExtension(EGLDisplay display, const char* name)
{
    const char* extensions = eglQueryString(display, EGL_EXTENSIONS);
    return extensions && QByteArray(extensions).split(' ').contains(name);
}

QByteArray contextRenderer(EGLDisplay display)
{
    if (!hasExtension(display, "EGL_KHR_surfaceless_context") || !eglBindAPI(EGL_OPENGL_ES_API))
        return {};
    EGLConfig config = EGL_NO_CONFIG_KHR;
    if (!hasExtension(display, "EGL_KHR_no_config_context")) {
        const EGLint wanted[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_NONE};
        EGLint count = 0;
        if (!eglChooseConfig(display, wanted, &config, 1, &count) || count < 1)
            return {};
    }
    const EGLint version[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    const EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, version);
    if (context == EGL_NO_CONTEXT || !eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context))
        return {};
    using GetString = const unsigned char* (*)(unsigned);
    const auto getString = reinterpret_cast<GetString>(eglGetProcAddress("glGetString"));
    const unsigned char* name = getString ? getString(glRendererName) : nullptr;
    return name ? QByteArray(reinterpret_cast<const char*>(name)) : QByteArray();
}

// In the child: the display's EGL, as Qt's OpenGL would find it.
QByteArray rendererThroughEgl(bool x11)
{
    EGLDisplay display = EGL_NO_DISPLAY;
    if (x11) {
        if (Display* connection = XOpenDisplay(nullptr))
            display = eglGetPlatformDisplay(EGL_PLATFORM_X11_KHR, connection, nullptr);
    } else if (wl_display* connection = wl_display_connect(nullptr)) {
        display = eglGetPlatformDisplay(EGL_PLATFORM_WAYLAND_KHR, connection, nullptr);
    }
    EGLint major = 0;
    EGLint minor = 0;
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor))
        return {};
    const QByteArray renderer = contextRenderer(display);
    if (!renderer.isEmpty())
        return renderer;
    using DriverName = const char* (*)(EGLDisplay);
    const auto driverName = reinterpret_cast<DriverName>(eglGetProcAddress("eglGetDisplayDriverName"));
    const char* driver = driverName ? driverName(display) : nullptr;
    return driver ? QByteArray("driver ") + driver : QByteArray();
}

[[noreturn]] void answerAndExit(int answer, bool x11)
{
    // The driver's complaints are not the application's.
    const int nowhere = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (nowhere >= 0) {
        ::dup2(nowhere, STDOUT_FILENO);
        ::dup2(nowhere, STDERR_FILENO);
    }
    const QByteArray renderer = rendererThroughEgl(x11);
    for (qsizetype written = 0; written < renderer.size();) {
        const ssize_t step = ::write(answer, renderer.constData() + written, size_t(renderer.size() - written));
        if (step <= 0)
            break;
        written += step;
    }
    // Nothing of the parent's (its exit handlers, its buffers) runs in the child.
    ::_exit(0);
}

qint64 monotonicMs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

} // namespace

GlRendererProbe::GlRendererProbe(bool x11)
{
    if (!onlyThreadOfThisProcess())
        return;
    int ends[2] = {-1, -1};
    if (::pipe2(ends, O_CLOEXEC) != 0)
        return;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ends[0]);
        answerAndExit(ends[1], x11);
    }
    ::close(ends[1]);
    if (child < 0) {
        ::close(ends[0]);
        return;
    }
    m_child = child;
    m_answer = ends[0];
}

GlRendererProbe::~GlRendererProbe()
{
    renderer(std::chrono::milliseconds(0));
}

QByteArray GlRendererProbe::renderer(std::chrono::milliseconds timeout)
{
    if (m_child < 0)
        return m_renderer;
    const qint64 deadline = monotonicMs() + timeout.count();
    QByteArray answer;
    bool ended = false;
    while (!ended) {
        const qint64 left = deadline - monotonicMs();
        pollfd wait{m_answer, POLLIN, 0};
        const int ready = left <= 0 ? 0 : ::poll(&wait, 1, int(left));
        if (ready == 0)
            break;
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        char chunk[256];
        const ssize_t got = ::read(m_answer, chunk, sizeof chunk);
        if (got > 0 && answer.size() < 4096)
            answer.append(chunk, got);
        ended = got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN);
    }
    if (!ended)
        ::kill(m_child, SIGKILL);
    while (::waitpid(m_child, nullptr, 0) < 0 && errno == EINTR) {
    }
    ::close(m_answer);
    m_child = -1;
    m_answer = -1;
    m_renderer = ended ? answer.trimmed() : QByteArray();
    return m_renderer;
}

} // namespace Platform::DesktopSession
