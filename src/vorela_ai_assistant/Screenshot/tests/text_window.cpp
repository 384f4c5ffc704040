// A window of known text for the desktop tests: frameless, at a fixed place, large black text on
// white. Prints "shown" once it is on screen and stays until killed.
#include <QApplication>
#include <QLabel>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    // On the real display, whatever platform the test itself runs on.
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    QLabel label(arguments.value(1, QStringLiteral("Known text")));
    label.setWindowFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    label.setStyleSheet(QStringLiteral("QLabel { background: white; color: black; font-family: 'DejaVu Sans'; "
                                       "font-size: 28px; padding: 20px; }"));
    label.setGeometry(100, 100, 760, 90);
    label.show();
    QTimer::singleShot(300, [] {
        std::printf("shown\n");
        std::fflush(stdout);
    });
    return QApplication::exec();
}
