// Another client's WM_CLASS, as the screenshot tool's window is looked for: two names, each
// without a NUL, the instance before the first NUL and the class up to the second; UTF-8 names
// read back as their bytes.
#include "Platform/ScreenshotShortcut/window_class_p.h"

#include "Foundation/fuzz/fuzz_support.h"

#include <QUtf8StringView>

#include <cstdint>

namespace {

[[noreturn]] void fail(const char* what, const QByteArray& input)
{
    fdn::fuzz::fail(what, input.toHex());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray value(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto [instance, className] = Platform::ScreenshotShortcut::windowClassParts(value);
    if (instance.contains(QChar(0)) || className.contains(QChar(0)))
        fail("a name with a NUL", value);
    const QList<QByteArray> parts = value.split('\0');
    const QByteArray names[] = {parts.value(0), parts.value(1)};
    const QString* read[] = {&instance, &className};
    for (int i = 0; i < 2; ++i) {
        if (QUtf8StringView(names[i]).isValidUtf8() && read[i]->toLocal8Bit() != names[i])
            fail("a UTF-8 name read as other text", value);
    }
    return 0;
}
