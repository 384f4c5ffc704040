// Another application on the test desktop. "window": a focused window that prints every key it
// receives ("key <Qt key> <modifiers>"); "grab": a window that takes the whole keyboard, as a
// password prompt does, until it is killed. Prints "ready" once in place.

#include <QApplication>
#include <QKeyEvent>
#include <QTextStream>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace {

class Peer final : public QWidget
{
public:
    explicit Peer(bool grab) : m_grab(grab)
    {
        setWindowTitle(grab ? QStringLiteral("grab") : QStringLiteral("window"));
    }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        std::printf("key %d %d\n", event->key(), int(event->modifiers()));
        std::fflush(stdout);
    }
    void showEvent(QShowEvent* event) override
    {
        QWidget::showEvent(event);
        QTimer::singleShot(200, this, [this] {
            activateWindow();
            setFocus();
            if (m_grab)
                grabKeyboard();
            std::printf("ready\n");
            std::fflush(stdout);
        });
    }

private:
    bool m_grab;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const bool grab = argc > 1 && QByteArray(argv[1]) == "grab";
    Peer peer(grab);
    peer.resize(400, 300);
    peer.show();
    return QApplication::exec();
}
