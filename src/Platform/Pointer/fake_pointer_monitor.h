#pragma once
// A pointer that tests move and click by hand.

#include "Platform/Pointer/pointer_monitor.h"

namespace Platform::Pointer {

class FakePointerMonitor final : public PointerMonitor
{
    Q_OBJECT

public:
    using PointerMonitor::PointerMonitor;

    QPoint position() const override { return m_position; }
    unsigned pressedButtonsMask() const override { return m_mask; }

    void moveTo(QPoint position);
    void press(PointerButton button);
    void release(PointerButton button);
    // The server's button state changes without an event reaching us (another client's grab).
    void setPressedButtonsMask(unsigned mask) { m_mask = mask; }

private:
    QPoint m_position;
    unsigned m_mask = 0;
};

} // namespace Platform::Pointer
