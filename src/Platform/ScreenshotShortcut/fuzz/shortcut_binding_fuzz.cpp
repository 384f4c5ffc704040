// Any bytes as the desktop's shortcut settings: the text as a GNOME accelerator, a KDE key
// sequence and a GNOME list (one accelerator a line), and the bytes as a KDE global shortcut
// file. A binding read names a key and only the modifiers we know; a switched-off one names none.
#include "Foundation/fuzz/fuzz_support.h"
#include "Platform/ScreenshotShortcut/screenshot_shortcut.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <memory>

namespace {

using namespace Platform::ScreenshotShortcut;

std::unique_ptr<QTemporaryDir> root;

constexpr std::uint32_t knownModifiers = ModifierMask::shift | ModifierMask::control | ModifierMask::alt
    | ModifierMask::super;

void checkBinding(const std::optional<KeyBinding>& binding, const QByteArray& input)
{
    if (binding && (binding->keysym == 0 || (binding->modifiers & ~knownModifiers) != 0))
        fdn::fuzz::failWithBytes("binding without a key or with unknown modifiers", input);
}

void checkReading(const BindingReading& reading, const QByteArray& input)
{
    if (reading.status != BindingReading::Status::found) {
        if (reading.enabled)
            fdn::fuzz::failWithBytes("an entry not found reads as enabled", input);
        return;
    }
    if (reading.enabled)
        checkBinding(reading.binding, input);
    else if (reading.binding != KeyBinding{})
        fdn::fuzz::failWithBytes("a switched-off shortcut names a key", input);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    root = std::make_unique<QTemporaryDir>();
    if (!root->isValid())
        fdn::fuzz::fail("no temporary folder");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString text = QString::fromUtf8(input);
    checkBinding(parseAccelerator(text), input);
    checkBinding(parseKeySequence(text), input);
    checkReading(gnomeBindingFromValue(text.split(QLatin1Char('\n'))), input);

    const QString path = root->filePath(QStringLiteral("kglobalshortcutsrc"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(input) != input.size())
            fdn::fuzz::failWithBytes("cannot write the file", input);
    }
    checkReading(readKdeBinding(path), input);
    QFile::remove(path);
    return 0;
}
