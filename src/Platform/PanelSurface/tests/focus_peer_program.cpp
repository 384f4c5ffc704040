// The window the user is in, for the panel tests: another client's maximized green window with
// a focused text field, saying on standard output whenever it gains or loses the activation
// ("peer: active 1" / "peer: active 0"), where it is pressed ("peer: press X Y", in screen
// points) and what its field holds after each change ("peer: text T"). Quits when standard input
// closes.
#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSocketNotifier>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>
#include <unistd.h>

namespace {

class PeerWindow : public QWidget
{
public:
    PeerWindow()
    {
        setWindowTitle(QStringLiteral("Focus peer"));
        setAutoFillBackground(true);
        QPalette palette = this->palette();
        palette.setColor(QPalette::Window, QColor(0, 200, 0));
        setPalette(palette);
        auto* layout = new QVBoxLayout(this);
        auto* field = new QLineEdit(this);
        field->setAccessibleName(QStringLiteral("Peer field"));
        connect(field, &QLineEdit::textChanged, this, [](const QString& text) {
            std::printf("peer: text %s\n", text.toUtf8().constData());
            std::fflush(stdout);
        });
        layout->addWidget(field, 0, Qt::AlignTop);
        field->setFocus();
    }

protected:
    void changeEvent(QEvent* event) override
    {
        if (event->type() == QEvent::ActivationChange) {
            std::printf("peer: active %d\n", isActiveWindow() ? 1 : 0);
            std::fflush(stdout);
        }
        QWidget::changeEvent(event);
    }

    void mousePressEvent(QMouseEvent* event) override
    {
        const QPoint at = event->globalPosition().toPoint();
        std::printf("peer: press %d %d\n", at.x(), at.y());
        std::fflush(stdout);
        QWidget::mousePressEvent(event);
    }
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    PeerWindow window;
    window.showMaximized();
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char byte;
        if (::read(STDIN_FILENO, &byte, 1) <= 0)
            app.quit();
    });
    return app.exec();
}
