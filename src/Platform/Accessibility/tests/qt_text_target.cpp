// A Qt window with two text fields (Tab moves between them), for tests that observe another application's events over
// the accessibility bus. Start it after accessibility is enabled on the bus: Qt asks only once.
// Usage: vorela_qt_text_target [--title TITLE] [--text TEXT] [--caret OFFSET] [--select-to OFFSET]
//        [--placeholder TEXT] [--label TEXT] [--fullscreen 1]
// (all but the title and --fullscreen for the first field; --select-to selects from the caret;
// --label puts a label above it.)
// Standard output, one line each: "window <X window id>" once the window is shown, and
// "text <contents>" whenever the first field changes. SIGUSR2 replaces the first field with a new
// one holding the same text in the same place, focused, and reports "replaced".
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QSocketNotifier>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The signal handler only wakes the event loop.
int signalPipe[2] = {-1, -1};

void onReplaceSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

QLineEdit* makeField(QWidget* window, const QString& text)
{
    auto* field = new QLineEdit(text, window);
    QObject::connect(field, &QLineEdit::textChanged, [](const QString& changed) {
        std::printf("text %s\n", changed.toUtf8().constData());
        std::fflush(stdout);
    });
    return field;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QString title = QStringLiteral("Vorela Qt Test Target");
    QString initialText;
    int caret = -1;
    int selectTo = -1;
    QString placeholder;
    QString label;
    bool fullScreen = false;
    const QStringList arguments = QApplication::arguments();
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& option = arguments.at(i);
        if (i + 1 >= arguments.size()) {
            std::fprintf(stderr,
                         "usage: %s [--title TITLE] [--text TEXT] [--caret OFFSET] [--select-to OFFSET] "
                         "[--placeholder TEXT] [--label TEXT] [--fullscreen 1]\n",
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
        } else if (option == QLatin1String("--fullscreen")) {
            fullScreen = value == QLatin1String("1");
        } else {
            std::fprintf(stderr,
                         "usage: %s [--title TITLE] [--text TEXT] [--caret OFFSET] [--select-to OFFSET] "
                         "[--placeholder TEXT] [--label TEXT] [--fullscreen 1]\n",
                         argv[0]);
            return 2;
        }
    }

    QWidget window;
    window.setWindowTitle(title);
    window.resize(400, 60);
    auto* layout = new QVBoxLayout(&window);
    QLineEdit* field = makeField(&window, initialText);
    field->setPlaceholderText(placeholder);
    if (!label.isEmpty())
        layout->addWidget(new QLabel(label, &window));
    layout->addWidget(field);
    layout->addWidget(new QLineEdit(&window));
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return 1;
    std::signal(SIGUSR2, onReplaceSignal);
    QSocketNotifier replaceRequests(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&replaceRequests, &QSocketNotifier::activated, [&] {
        char byte = 0;
        [[maybe_unused]] const ssize_t read = ::read(signalPipe[0], &byte, 1);
        QLineEdit* replacement = makeField(&window, field->text());
        replacement->setPlaceholderText(field->placeholderText());
        replacement->setCursorPosition(field->cursorPosition());
        layout->replaceWidget(field, replacement);
        delete field;
        field = replacement;
        // Said once the new field has its place.
        layout->activate();
        field->setFocus();
        std::printf("replaced\n");
        std::fflush(stdout);
    });
    if (fullScreen)
        window.showFullScreen();
    else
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
