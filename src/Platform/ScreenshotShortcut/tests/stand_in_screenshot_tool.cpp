// A stand-in for a desktop's screenshot tool, for the desktop tests: it grabs Ctrl+Shift+Print
// on the root window and, when pressed, shows its window for a moment and then either puts a
// picture on the clipboard ("picture", staying to serve it) or goes away without one ("cancel").
// Prints "ready" once the key is grabbed.
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QMimeData>
#include <QSocketNotifier>
#include <QTimer>
#include <QWidget>

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <cstdio>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    const bool picture = QCoreApplication::arguments().value(1) == QStringLiteral("picture");

    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return 2;
    const Window root = DefaultRootWindow(display);
    const KeyCode print = XKeysymToKeycode(display, XK_Print);
    for (unsigned int locks : {0u, unsigned(LockMask), unsigned(Mod2Mask), unsigned(LockMask | Mod2Mask)})
        XGrabKey(display, print, ControlMask | ShiftMask | locks, root, True, GrabModeAsync, GrabModeAsync);
    XSync(display, False);
    std::printf("ready\n");
    std::fflush(stdout);

    QWidget window;
    window.setWindowTitle(QStringLiteral("Stand-in screenshot tool"));
    window.setGeometry(200, 200, 300, 200);

    auto onPressed = [&] {
        window.show();
        QTimer::singleShot(400, [&] {
            if (!picture) {
                window.hide();
                QCoreApplication::exit(0);
                return;
            }
            QImage image(64, 48, QImage::Format_RGB32);
            image.fill(Qt::darkGreen);
            QByteArray png;
            QBuffer buffer(&png);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "PNG");
            auto* data = new QMimeData;
            data->setData(QStringLiteral("image/png"), png);
            QGuiApplication::clipboard()->setMimeData(data);
            window.hide();
        });
    };
    QSocketNotifier notifier(ConnectionNumber(display), QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, [&] {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == KeyPress)
                onPressed();
        }
    });
    const int status = QApplication::exec();
    XCloseDisplay(display);
    return status;
}
