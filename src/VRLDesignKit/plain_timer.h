#pragma once
// A timer off Qt Quick's animation clock, for QML (`VRLPlainTimer`): QML's Timer runs on that
// clock, and with it a scene stepping now and then (the announcement's demonstration) had the
// resting pill's window draw a frame at each step, 4-13 ms apiece on llvmpipe (seen in the render
// loop's timing log; with this timer only the stepping window draws). Main thread.

#include <QObject>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

namespace VRLDesignKit {

class PlainTimer : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(VRLPlainTimer)
    Q_PROPERTY(int interval READ interval WRITE setInterval NOTIFY intervalChanged)
    Q_PROPERTY(bool running READ isRunning WRITE setRunning NOTIFY runningChanged)
    Q_PROPERTY(bool repeat READ repeats WRITE setRepeat NOTIFY repeatChanged)

public:
    explicit PlainTimer(QObject* parent = nullptr);

    int interval() const { return m_timer.interval(); }
    void setInterval(int interval);
    bool isRunning() const { return m_timer.isActive(); }
    void setRunning(bool running);
    bool repeats() const { return !m_timer.isSingleShot(); }
    void setRepeat(bool repeat);

    Q_INVOKABLE void start();
    Q_INVOKABLE void stop();
    // Started again from now, running or not.
    Q_INVOKABLE void restart();

Q_SIGNALS:
    void triggered();
    void intervalChanged();
    void runningChanged();
    void repeatChanged();

private:
    QTimer m_timer;
};

} // namespace VRLDesignKit
