#include "Platform/ScreenCapture/screen_capture.h"

#include "Platform/DesktopSession/desktop_session.h"
#include "Platform/ScreenCapture/portal_screenshot.h"

#include "Platform/PanelSurface/panel_surface.h"

#include "Foundation/l10n.h"

#include <QApplication>
#include <QBuffer>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QEventLoop>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <variant>
#include <vector>
#include <xcb/xcb.h>

namespace Platform::ScreenCapture {

namespace {

bool onWayland()
{
    return Platform::DesktopSession::sessionKind() == Platform::DesktopSession::SessionKind::wayland;
}

// Whether the desktop's portal serves screenshots: without a backend for them (mutter alone,
// without its shell) the portal has no such interface and its version cannot be read. A portal
// that has not answered within the wait is no refusal: the bus starts it on the first call, and on
// a busy machine its start with its backends takes longer; the picture's own request waits for it.
bool screenshotPortalServes()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage get = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get.setArguments({QStringLiteral("org.freedesktop.portal.Screenshot"), QStringLiteral("version")});
    constexpr int answerTimeoutMs = 5000;
    const QDBusMessage answer = bus.call(get, QDBus::Block, answerTimeoutMs);
    if (answer.type() == QDBusMessage::ReplyMessage)
        return true;
    // Our own wait ran out; a start the bus gave up on says so otherwise.
    return QDBusError(answer).type() == QDBusError::NoReply;
}

} // namespace

bool isScreenCapturePermitted()
{
    // On Wayland the desktop's portal takes the picture (and may ask the user first).
    if (onWayland())
        return screenshotPortalServes();
    return !Platform::DesktopSession::x11DisplayProblem().has_value();
}

bool screensFreezeUnseen()
{
    return !onWayland();
}

bool writeExistingFile(const QString& path, const QByteArray& bytes)
{
    const QByteArray name = path.toLocal8Bit();
    const int fd = ::open(name.constData(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info
    {
    };
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    qsizetype written = 0;
    while (ok && written < bytes.size()) {
        const auto n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok)
            written += n;
    }
    ok = ::close(fd) == 0 && ok;
    return ok;
}

namespace {

constexpr const char* captureRegionArgument = "--capture-region";

// Whether the first line on `fd` is "show"; its end or anything else is not.
bool readsShow(int fd)
{
    QByteArray line;
    char c = 0;
    while (line.size() < 16) {
        const ssize_t n = ::read(fd, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || c == '\n')
            break;
        line.append(c);
    }
    return line == "show";
}

QString captureHint()
{
    static std::once_flag once;
    const QString module = QStringLiteral("ScreenCapture");
    std::call_once(once, [&module] {
        fdn::l10n::registerStrings(module,
                                   {{QStringLiteral("screenCapture.hint"),
                                     QStringLiteral("Drag over the text to read it aloud. Press Esc to cancel.")}});
    });
    return fdn::l10n::string(module, QStringLiteral("screenCapture.hint"));
}

struct Outcome
{
    int status = cancelled;
    QImage picture;
};

// One screen's frozen picture with the selection drawn over it.
class FrozenScreen final : public QWidget
{
public:
    FrozenScreen(QScreen* screen, QPixmap frozen, std::function<void(Outcome)> finish)
        : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint)
        , m_frozen(std::move(frozen))
        , m_finish(std::move(finish))
    {
        setAttribute(Qt::WA_DeleteOnClose, false);
        setCursor(Qt::CrossCursor);
        setWindowTitle(QStringLiteral("Vorela screen capture"));
        setGeometry(screen->geometry());
        // The keyboard and pointer are ours until the drag or Escape: the way out is said on screen.
        const QString hint = captureHint();
        setAccessibleName(windowTitle());
        setAccessibleDescription(hint);
        m_hint = new QLabel(hint, this);
        m_hint->setObjectName(QStringLiteral("captureHint"));
        m_hint->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_hint->setStyleSheet(QStringLiteral("QLabel { color: white; background: rgba(0, 0, 0, 190); "
                                             "border-radius: 8px; padding: 8px 14px; font-size: 15px; }"));
        m_hint->adjustSize();
        m_hint->move((width() - m_hint->width()) / 2, 24);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.drawPixmap(rect(), m_frozen);
        painter.fillRect(rect(), QColor(0, 0, 0, 90));
        if (m_dragging) {
            const QRect selection = selectionRect();
            painter.drawPixmap(selection, m_frozen, deviceRect(selection));
            painter.setPen(QPen(Qt::white, 1, Qt::DashLine));
            painter.drawRect(selection.adjusted(0, 0, -1, -1));
        }
    }

    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        m_dragging = true;
        m_from = m_to = event->position().toPoint();
        update();
    }

    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (!m_dragging)
            return;
        m_to = event->position().toPoint();
        update();
    }

    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton || !m_dragging)
            return;
        m_to = event->position().toPoint();
        m_dragging = false;
        const QRect selection = selectionRect();
        // A click without a drag selects nothing: keep waiting for a drag.
        if (selection.width() < 2 || selection.height() < 2) {
            update();
            return;
        }
        m_finish({captured, m_frozen.copy(deviceRect(selection)).toImage()});
    }

    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Escape)
            m_finish({cancelled, {}});
    }

private:
    // From the press to the release point, the release point itself left out.
    QRect selectionRect() const
    {
        const QPoint topLeft(std::min(m_from.x(), m_to.x()), std::min(m_from.y(), m_to.y()));
        const QPoint bottomRight(std::max(m_from.x(), m_to.x()), std::max(m_from.y(), m_to.y()));
        return QRect(topLeft, QSize(bottomRight.x() - topLeft.x(), bottomRight.y() - topLeft.y())).intersected(rect());
    }
    QRect deviceRect(const QRect& logical) const
    {
        const qreal ratio = m_frozen.devicePixelRatio();
        return QRect(QPoint(qRound(logical.x() * ratio), qRound(logical.y() * ratio)),
                     QSize(qRound(logical.width() * ratio), qRound(logical.height() * ratio)));
    }

    QPixmap m_frozen;
    std::function<void(Outcome)> m_finish;
    QLabel* m_hint = nullptr;
    bool m_dragging = false;
    QPoint m_from;
    QPoint m_to;
};

// Every screen's part of one portal picture of the virtual desktop, or the capture's status.
std::variant<std::vector<QPixmap>, int> portalScreens()
{
    const PortalShot shot = takePortalScreenshotNow(QDBusConnection::sessionBus());
    if (shot.status == PortalShotStatus::cancelled)
        return int(cancelled);
    if (shot.status != PortalShotStatus::captured)
        return int(grabFailed);
    QRect desktop;
    const QList<QScreen*> screens = QGuiApplication::screens();
    for (const QScreen* screen : screens)
        desktop = desktop.united(screen->geometry());
    if (desktop.isEmpty())
        return int(grabFailed);
    // The picture is in device pixels of the whole desktop; the screens are in logical ones.
    const qreal ratio = qreal(shot.image.width()) / desktop.width();
    std::vector<QPixmap> pictures;
    for (const QScreen* screen : screens) {
        const QRect logical = screen->geometry().translated(-desktop.topLeft());
        const QRect device(QPoint(qRound(logical.x() * ratio), qRound(logical.y() * ratio)),
                           QSize(qRound(logical.width() * ratio), qRound(logical.height() * ratio)));
        QPixmap picture = QPixmap::fromImage(shot.image.copy(device));
        if (picture.isNull())
            return int(grabFailed);
        picture.setDevicePixelRatio(ratio);
        pictures.push_back(std::move(picture));
    }
    return pictures;
}

} // namespace

int runRegionCapture(const QString& outputPath, RegionCaptureOptions options)
{
    QEventLoop loop;
    Outcome outcome;
    bool finished = false;
    auto finish = [&](Outcome result) {
        if (finished)
            return;
        finished = true;
        outcome = std::move(result);
        loop.quit();
    };

    // Frozen first: the overlay must not appear in its own pictures.
    const bool wayland = onWayland();
    std::vector<QPixmap> pictures;
    if (wayland) {
        const std::variant<std::vector<QPixmap>, int> frozen = portalScreens();
        if (const int* status = std::get_if<int>(&frozen))
            return *status;
        pictures = std::get<std::vector<QPixmap>>(frozen);
    } else {
        for (QScreen* screen : QGuiApplication::screens()) {
            pictures.push_back(screen->grabWindow(0));
            if (pictures.back().isNull())
                return grabFailed;
        }
    }
    std::vector<std::unique_ptr<FrozenScreen>> overlays;
    const QList<QScreen*> screens = QGuiApplication::screens();
    for (qsizetype i = 0; i < screens.size() && i < qsizetype(pictures.size()); ++i)
        overlays.push_back(std::make_unique<FrozenScreen>(screens[i], std::move(pictures[size_t(i)]), finish));
    if (overlays.empty())
        return grabFailed;
    if (options.waitUntilShown) {
        for (auto& overlay : overlays) {
            overlay->winId();
            // Drawn once off screen: the style, the hint's font and the frozen picture's paint.
            overlay->grab();
        }
        if (!options.waitUntilShown())
            return cancelled;
    }
    for (qsizetype i = 0; i < qsizetype(overlays.size()); ++i) {
        if (!wayland) {
            overlays[size_t(i)]->show();
            continue;
        }
        // A Wayland client cannot place its windows: each overlay fills its own screen. As a
        // window of a new process it may not take the focus from the active window (KDE stacks
        // it below that one): a layer surface above every window with the keyboard, where the
        // compositor offers one.
        overlays[size_t(i)]->winId();
        QWindow* window = overlays[size_t(i)]->windowHandle();
        window->setScreen(screens[i]);
        if (Platform::PanelSurface::sessionPanelSurfaces().adopt(*window,
                                                                 Platform::PanelSurface::PanelLayer::captureOverlay))
            overlays[size_t(i)]->show();
        else
            overlays[size_t(i)]->showFullScreen();
    }
    QWidget* holder = overlays.front().get();
    holder->activateWindow();
    holder->raise();
    // The grabs fail until the overlay is mapped; try for a moment, then give up.
    bool grabbed = false;
    for (int attempt = 0; attempt < 50 && !grabbed; ++attempt) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        if (holder->isVisible()) {
            holder->grabKeyboard();
            holder->grabMouse();
            grabbed = QWidget::keyboardGrabber() == holder && QWidget::mouseGrabber() == holder;
        }
    }
    if (!grabbed)
        return grabFailed;

    QTimer::singleShot(options.giveUpAfter, &loop, [&] { finish({cancelled, {}}); });
    if (!finished)
        loop.exec();
    holder->releaseKeyboard();
    holder->releaseMouse();
    for (auto& overlay : overlays)
        overlay->hide();
    QApplication::processEvents();

    if (outcome.status != captured)
        return outcome.status;
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!outcome.picture.save(&buffer, "PNG") || !writeExistingFile(outputPath, png))
        return writeFailed;
    return captured;
}

std::optional<int> runCaptureRegionIfRequested(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], captureRegionArgument) != 0)
            continue;
        if (i + 1 >= argc)
            return usageError;
        const QString path = QString::fromLocal8Bit(argv[i + 1]);
        const bool prepared = i + 2 < argc && std::strcmp(argv[i + 2], capturePreparedArgument) == 0;
        if (!isScreenCapturePermitted())
            return grabFailed;
        // A picture of the real screen: never the offscreen platform a parent may have chosen.
        qputenv("QT_QPA_PLATFORM", onWayland() ? "wayland" : "xcb");
        int appArgc = 1;
        QApplication app(appArgc, argv);
        RegionCaptureOptions options;
        if (prepared)
            options.waitUntilShown = [] { return readsShow(STDIN_FILENO); };
        return runRegionCapture(path, options);
    }
    return std::nullopt;
}

} // namespace Platform::ScreenCapture

namespace Platform::ScreenCapture {

namespace {

std::optional<QImage> grabX11VirtualDesktop()
{
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    if (!connection || xcb_connection_has_error(connection)) {
        if (connection)
            xcb_disconnect(connection);
        return std::nullopt;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    std::optional<QImage> result;
    if (screens.rem) {
        const xcb_screen_t* screen = screens.data;
        const auto width = screen->width_in_pixels;
        const auto height = screen->height_in_pixels;
        xcb_get_image_reply_t* reply = xcb_get_image_reply(
            connection, xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, 0, 0, width, height, ~0U),
            nullptr);
        const int depth = screen->root_depth;
        if (reply && (depth == 24 || depth == 32)) {
            const int bytes = xcb_get_image_data_length(reply);
            if (bytes >= int(width) * int(height) * 4) {
                const QImage view(xcb_get_image_data(reply), width, height, int(width) * 4, QImage::Format_RGB32);
                result = view.copy();
            }
        }
        std::free(reply);
    }
    xcb_disconnect(connection);
    return result;
}

} // namespace

std::optional<QImage> grabVirtualDesktop()
{
    if (!onWayland())
        return grabX11VirtualDesktop();
    PortalShot shot = takePortalScreenshotNow(QDBusConnection::sessionBus());
    if (shot.status != PortalShotStatus::captured)
        return std::nullopt;
    return std::move(shot.image);
}

bool writePrivatePng(const QString& path, const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return false;
    const QByteArray local = QFile::encodeName(path);
    // unlink removes a link itself, never what it points at.
    if (::unlink(local.constData()) != 0 && errno != ENOENT)
        return false;
    const int fd = ::open(local.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ::close(fd);
            ::unlink(local.constData());
            return false;
        }
        written += n;
    }
    return ::close(fd) == 0;
}

} // namespace Platform::ScreenCapture
