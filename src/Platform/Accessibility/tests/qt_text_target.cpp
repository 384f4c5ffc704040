// A Qt window with two text fields (Tab moves between them), for tests that observe another application's events over
// the accessibility bus. Start it after accessibility is enabled on the bus: Qt asks only once.
// Usage: vorela_qt_text_target [--title TITLE] [--text TEXT] [--caret OFFSET] [--select-to OFFSET]
//        [--placeholder TEXT] [--label TEXT]
// (all but the title for the first field; --select-to selects from the caret; --label puts a label above it.)
// Standard output, one line each: "window <X window id>" once the window is shown, and
// "text <contents>" whenever the first field changes.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QString title = QStringLiteral("Vorela Qt Test Target");
    QString initialText;
    int caret = -1;
    int selectTo = -1;
    QString placeholder;
    QString label;
    const QStringList arguments = QApplication::arguments();
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& option = arguments.at(i);
        if (i + 1 >= arguments.size()) {
            std::fprintf(stderr,
                         "usage: %s [--title TITLE] [--text TEXT] [--caret OFFSET] [--select-to OFFSET] "
                         "[--placeholder TEXT] [--label TEXT]\n",
                         argv[0]);
            return 2;
        }
        const QString value = arguments.at(++i);
        if (option == QLatin1String("--title")) {
            title = value;
        } else if (option == QLatin1String("--text")) {
            initialText = value;
        } else if (option == QLatin1String("--caret")) {
            caret = value.toInt();
        } else if (option == QLatin1String("--select-to")) {
            selectTo = value.toInt();
        } else if (option == QLatin1String("--placeholder")) {
            placeholder = value;
        } else if (option == QLatin1String("--label")) {
            label = value;
        } else {
            std::fprintf(stderr,
                         "usage: %s [--title TITLE] [--text TEXT] [--caret OFFSET] [--select-to OFFSET] "
                         "[--placeholder TEXT] [--label TEXT]\n",
                         argv[0]);
            return 2;
        }
    }

    QWidget window;
    window.setWindowTitle(title);
    window.resize(400, 60);
    auto* layout = new QVBoxLayout(&window);
    auto* field = new QLineEdit(&window);
    field->setText(initialText);
    field->setPlaceholderText(placeholder);
    if (!label.isEmpty())
        layout->addWidget(new QLabel(label, &window));
    layout->addWidget(field);
    layout->addWidget(new QLineEdit(&window));
    QObject::connect(field, &QLineEdit::textChanged, [](const QString& text) {
        std::printf("text %s\n", text.toUtf8().constData());
        std::fflush(stdout);
    });
    window.show();
    field->setFocus();
    if (caret >= 0)
        field->setCursorPosition(caret);
    if (caret >= 0 && selectTo >= 0)
        field->setSelection(caret, selectTo - caret);
    QTimer::singleShot(0, &window, [&window] {
        std::printf("window %llu\n", static_cast<unsigned long long>(window.winId()));
        std::fflush(stdout);
    });
    return QApplication::exec();
}
