#pragma once
// The pointer across the whole desktop, watched without ever grabbing it: every move (the latest
// position, coalesced to the main thread), every button change, the buttons held now. Main thread
// for everything but construction of the X11 monitor's reader.

#include <QObject>
#include <QPoint>

namespace Platform::Pointer {

// `wheel`: a scroll step, up, down, left or right (X buttons 4 to 7), pressed and released at once.
enum class PointerButton { primary, middle, secondary, wheel, other };

class PointerMonitor : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    ~PointerMonitor() override = default;

    // The latest position seen, in Qt's global coordinates.
    virtual QPoint position() const = 0;
    // Asked of the server now: bit 0 primary, bit 1 middle, bit 2 secondary.
    virtual unsigned pressedButtonsMask() const = 0;
    bool isPrimaryPressed() const { return (pressedButtonsMask() & 1u) != 0; }

Q_SIGNALS:
    // At most one pending at a time: a burst of moves arrives as its latest position.
    void moved(QPoint position);
    void buttonPressed(Platform::Pointer::PointerButton button, QPoint position);
    void buttonReleased(Platform::Pointer::PointerButton button, QPoint position);
};

// X button number (1 primary, 2 middle, 3 secondary, 4 to 7 the wheel) to ours.
PointerButton pointerButtonFromX(int detail);

} // namespace Platform::Pointer
