// A Qt window with one multi-line text view, for the grammar polish desktop tests.
// Usage: vorela_qt_text_view_target [--text TEXT] [--select-from OFFSET] [--select-to OFFSET]
//                                   [--view plain|rich]
// "plain" (the default) is a QPlainTextEdit, whose layout answers no offset at a point; "rich" is
// a QTextEdit taking plain text only, whose layout does.
// Standard output, one line each: "window <X window id>" once the window is on the screen (the
// window manager has mapped it, so it can take the focus), and
// "text <contents>" (line feeds as "\n") whenever the view changes.
#include <QApplication>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>
#include <QWindow>

#include <cstdio>

namespace {

template<typename View>
int show(View& view, const QString& text, int from, int to)
{
    view.setWindowTitle(QStringLiteral("Vorela Qt Text View Target"));
    view.resize(500, 200);
    view.setPlainText(text);
    QObject::connect(&view, &View::textChanged, [&view] {
        const QString changed = view.toPlainText().replace(QLatin1Char('\n'), QLatin1String("\\n"));
        std::printf("text %s\n", changed.toUtf8().constData());
        std::fflush(stdout);
    });
    view.show();
    view.setFocus();
    if (from >= 0 && to >= from) {
        QTextCursor cursor = view.textCursor();
        cursor.setPosition(from);
        cursor.setPosition(to, QTextCursor::KeepAnchor);
        view.setTextCursor(cursor);
    }
    // show() only asks for the window: a window manager maps it some time later.
    auto* mapped = new QTimer(&view);
    QObject::connect(mapped, &QTimer::timeout, &view, [&view, mapped] {
        if (!view.windowHandle() || !view.windowHandle()->isExposed())
            return;
        mapped->stop();
        std::printf("window %llu\n", static_cast<unsigned long long>(view.winId()));
        std::fflush(stdout);
    });
    mapped->start(5);
    return QApplication::exec();
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QString text;
    int from = -1;
    int to = -1;
    bool rich = false;
    const QStringList arguments = QApplication::arguments();
    for (qsizetype i = 1; i + 1 < arguments.size(); i += 2) {
        const QString& option = arguments.at(i);
        const QString& value = arguments.at(i + 1);
        if (option == QLatin1String("--text"))
            text = value;
        else if (option == QLatin1String("--select-from"))
            from = value.toInt();
        else if (option == QLatin1String("--select-to"))
            to = value.toInt();
        else if (option == QLatin1String("--view")
                 && (value == QLatin1String("plain") || value == QLatin1String("rich")))
            rich = value == QLatin1String("rich");
        else {
            std::fprintf(stderr,
                         "usage: %s [--text TEXT] [--select-from OFFSET] [--select-to OFFSET] [--view plain|rich]\n",
                         argv[0]);
            return 2;
        }
    }
    if (rich) {
        QTextEdit view;
        view.setAcceptRichText(false);
        return show(view, text, from, to);
    }
    QPlainTextEdit view;
    return show(view, text, from, to);
}
