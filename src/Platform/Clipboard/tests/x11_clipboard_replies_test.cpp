#include "Platform/Clipboard/x11_clipboard_p.h"

#include <gtest/gtest.h>

namespace Platform::Clipboard {
namespace {

QByteArray atoms(std::initializer_list<Atom> list)
{
    QByteArray bytes;
    for (Atom atom : list)
        bytes.append(reinterpret_cast<const char*>(&atom), sizeof atom);
    return bytes;
}

// An owner may offer nothing, repeat itself, name None or send a torn last item.
TEST(X11ClipboardRepliesTest, OfferedTargetsAreEachAtomOnceInOrderWithoutNone)
{
    struct Case
    {
        const char* name;
        QByteArray reply;
        std::vector<Atom> offered;
    };
    const std::vector<Case> cases = {
        {"nothing offered", QByteArray(), {}},
        {"a torn item only", QByteArray("\x01\x02\x03", 3), {}},
        {"in the owner's order", atoms({0x1b3, 0x1f, 0x110}), {0x1b3, 0x1f, 0x110}},
        {"repeats and None left out", atoms({0x1b3, 0, 0x1f, 0x1b3, 0}) + "\x07", {0x1b3, 0x1f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(offeredTargets(c.reply), c.offered);
    }
}

} // namespace
} // namespace Platform::Clipboard
