// Any bytes as what the X server tells the dock reader: a window-type reply, then a window's
// frame and the screens, in the protocol's ranges (16-bit positions, sizes up to 65535). A
// reply names a dock only as 32-bit atoms that list the dock type; a frame found along a dock
// edge touches a screen it overlaps at that edge, and stays so when frame and screens move
// together or are mirrored left to right.
#include "Platform/DockFrame/x11_dock_frame_p.h"

#include "Foundation/fuzz/fuzz_support.h"

#include <cstdint>
#include <cstring>
#include <vector>

using namespace Platform::DockFrameParts;

namespace {

constexpr unsigned long atomType = 4;
constexpr unsigned long dockType = 321;

struct Input
{
    const uint8_t* data;
    size_t size;
    size_t at = 0;

    bool done() const { return at >= size; }
    uint8_t byte() { return at < size ? data[at++] : 0; }
    int16_t position() { return int16_t(uint16_t(byte() | (byte() << 8))); }
    int extent() { return 1 + (byte() | (byte() << 8)) % 65535; }
    QRect rect()
    {
        const int x = position();
        const int y = position();
        const int w = extent();
        return QRect(x, y, w, extent());
    }
};

QRect moved(const QRect& r, int dx, int dy)
{
    return r.translated(dx, dy);
}

QRect mirrored(const QRect& r)
{
    return QRect(-r.x() - r.width(), r.y(), r.width(), r.height());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Input in{data, size};
    const unsigned long type = in.byte() % 2 == 0 ? atomType : 31;
    const int format = 8 << (in.byte() % 3);
    std::vector<unsigned long> items(in.byte() % 8);
    bool listed = false;
    for (unsigned long& item : items) {
        item = in.byte() % 3 == 0 ? dockType : in.byte();
        listed = listed || item == dockType;
    }
    const bool dock = listsDockType(type, format, items.data(), items.size(), atomType, dockType);
    if (dock != (type == atomType && format == 32 && listed))
        fdn::fuzz::fail("a reply is read as a dock when it does not list one, or the other way round");

    const QRect frame = in.rect();
    QList<QRect> screens;
    while (!in.done() && screens.size() < 4)
        screens.append(in.rect());
    const bool along = liesAlongDockEdge(frame, screens);
    if (along) {
        bool touching = false;
        for (const QRect& screen : screens) {
            if (!screen.intersects(frame))
                continue;
            touching = touching || frame.bottom() == screen.bottom() || frame.left() == screen.left()
                || frame.right() == screen.right();
        }
        if (!touching)
            fdn::fuzz::fail("a frame along a dock edge touches no screen's edge");
    }
    const int dx = in.position();
    const int dy = in.position();
    QList<QRect> movedScreens;
    QList<QRect> mirroredScreens;
    for (const QRect& screen : screens) {
        movedScreens.append(moved(screen, dx, dy));
        mirroredScreens.append(mirrored(screen));
    }
    if (liesAlongDockEdge(moved(frame, dx, dy), movedScreens) != along)
        fdn::fuzz::fail("a dock edge depends on where the desktop lies");
    if (liesAlongDockEdge(mirrored(frame), mirroredScreens) != along)
        fdn::fuzz::fail("a dock edge differs when the desktop is mirrored");
    return 0;
}
