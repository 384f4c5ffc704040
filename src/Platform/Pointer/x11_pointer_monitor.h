#pragma once
// The desktop's pointer through XInput 2.2 raw motion and button events selected on the root
// window, read on a thread with its own X connection; nothing is ever grabbed. Raw events carry
// no position, so the reader asks the server for it once per batch it drains; a stream of moves
// reaches the main thread at most every 8 ms (the first after a pause at once, the latest always).
// Protocol errors on our connections are counted, never fatal.

#include "Platform/Pointer/pointer_monitor.h"

#include <atomic>
#include <memory>
#include <string>

namespace Platform::Pointer {

class X11PointerMonitor final : public PointerMonitor
{
    Q_OBJECT

public:
    // Null when the display cannot be opened or lacks XInput 2.2, or no thread can start to read it;
    // an empty name means $DISPLAY.
    static std::unique_ptr<X11PointerMonitor> open(const std::string& displayName = {});
    ~X11PointerMonitor() override;

    QPoint position() const override;
    unsigned pressedButtonsMask() const override;
    // Protocol errors seen on this monitor's connections.
    int protocolErrors() const;

private:
    struct Reader;
    X11PointerMonitor();
    void publishMove();

    std::unique_ptr<Reader> m_reader;
    std::atomic<quint64> m_packedPosition{0};
    std::atomic<bool> m_movePending{false};
};

} // namespace Platform::Pointer
