#include "Platform/Pointer/fake_pointer_monitor.h"

namespace Platform::Pointer {

namespace {
unsigned bitOf(PointerButton button)
{
    switch (button) {
    case PointerButton::primary:
        return 1u;
    case PointerButton::middle:
        return 2u;
    case PointerButton::secondary:
        return 4u;
    case PointerButton::wheel:
    case PointerButton::other:
        break;
    }
    return 0u;
}
} // namespace

void FakePointerMonitor::moveTo(QPoint position)
{
    m_position = position;
    Q_EMIT moved(position);
}

void FakePointerMonitor::press(PointerButton button)
{
    m_mask |= bitOf(button);
    Q_EMIT buttonPressed(button, m_position);
}

void FakePointerMonitor::release(PointerButton button)
{
    m_mask &= ~bitOf(button);
    Q_EMIT buttonReleased(button, m_position);
}

} // namespace Platform::Pointer
