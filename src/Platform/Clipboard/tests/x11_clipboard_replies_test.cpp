#include "Platform/Clipboard/clipboard.h"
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

// What GNOME's compositor asks our item for when it keeps a copy: UTF-8 before plain text
// before any image, by the X name where the item offers it.
TEST(X11ClipboardRepliesTest, TheCompositorKeepsTheBestTextByItsXNameWhereOffered)
{
    struct Case
    {
        const char* name;
        std::vector<QByteArray> offered;
        QByteArray kept;
    };
    const std::vector<Case> cases = {
        {"a dictation's text", {"UTF8_STRING", "text/plain;charset=utf-8", "STRING", "text/plain"}, "UTF8_STRING"},
        {"UTF-8 by its type name alone",
         {"STRING", "text/plain;charset=utf-8", "text/plain"},
         "text/plain;charset=utf-8"},
        {"plain text by its X name", {"text/plain", "STRING"}, "STRING"},
        {"plain text by its type name alone", {"text/plain"}, "text/plain"},
        {"text before an image", {"image/png", "STRING"}, "STRING"},
        {"an image alone", {"image/png", "image/bmp"}, ""},
        {"markup is not kept", {"text/html"}, ""},
        {"nothing offered", {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(compositorKeptTarget(c.offered), c.kept);
    }
}

TEST(X11ClipboardRepliesTest, ResourcesAreOneClientsWhenTheirIdsShareTheBitsAboveTheMask)
{
    const quint32 mask = 0x1fffff;
    EXPECT_TRUE(sameClient(0x00a00003, 0x00a0001c, mask));
    EXPECT_FALSE(sameClient(0x00a00003, 0x00c00003, mask));
    EXPECT_FALSE(sameClient(0, 0x00200000 - 1, mask)) << "no window is no client";
    EXPECT_FALSE(sameClient(0x00a00003, 0, mask));
}

} // namespace
} // namespace Platform::Clipboard
