// A Qt window with two text fields (Tab moves between them), for tests that observe another application's events over
// the accessibility bus. Start it after accessibility is enabled on the bus: Qt asks only once.
// Usage: vorela_qt_text_target [--title TITLE]
// Standard output, one line each: "window <X window id>" once the window is shown, and
// "text <contents>" whenever the first field changes.
#include <QApplication>
#include <QLineEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QString title = QStringLiteral("Vorela Qt Test Target");
    const QStringList arguments = QApplication::arguments();
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments.at(i) == QLatin1String("--title") && i + 1 < arguments.size()) {
            title = arguments.at(++i);
        } else {
            std::fprintf(stderr, "usage: %s [--title TITLE]\n", argv[0]);
            return 2;
        }
    }

    QWidget window;
    window.setWindowTitle(title);
    window.resize(400, 60);
    auto* layout = new QVBoxLayout(&window);
    auto* field = new QLineEdit(&window);
    layout->addWidget(field);
    layout->addWidget(new QLineEdit(&window));
    QObject::connect(field, &QLineEdit::textChanged, [](const QString& text) {
        std::printf("text %s\n", text.toUtf8().constData());
        std::fflush(stdout);
    });
    window.show();
    field->setFocus();
    QTimer::singleShot(0, &window, [&window] {
        std::printf("window %llu\n", static_cast<unsigned long long>(window.winId()));
        std::fflush(stdout);
    });
    return QApplication::exec();
}
