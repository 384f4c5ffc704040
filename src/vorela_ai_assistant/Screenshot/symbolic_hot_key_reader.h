// Reads one of the desktop's screenshot shortcuts by its number: 31 is the shortcut that copies
// a picture of a selected area to the clipboard (GNOME's area-screenshot-clip, KDE's Spectacle
// region shortcut). Reads run one at a time on a context of the reader's own.
#pragma once

#include "Platform/ScreenshotShortcut/screenshot_shortcut.h"

#include "Foundation/log.h"

#include <QCoro/QCoroTask>

#include <cstdint>
#include <functional>
#include <optional>

namespace fdn {
class SerialQueue;
}

namespace vorela::screenshot {

struct SymbolicHotKey
{
    bool isEnabled = false;
    // The X key symbol of the key, and the X modifier mask.
    std::uint32_t keysym = 0;
    std::uint64_t modifierFlags = 0;

    bool operator==(const SymbolicHotKey&) const = default;
};

class SymbolicHotKeyReader
{
public:
    static constexpr int areaScreenshotToClipboard = 31;

    explicit SymbolicHotKeyReader(std::function<Platform::ScreenshotShortcut::BindingReading()> readBinding = {},
                                  fdn::SerialQueue* queue = nullptr);

    // Nothing, with one debug line saying why, when the desktop has no usable entry.
    QCoro::Task<std::optional<SymbolicHotKey>> readHotKey(int id);
    // The same on the caller's thread.
    std::optional<SymbolicHotKey> readHotKeyNow(int id) const;

private:
    fdn::Logger m_logger;
    std::function<Platform::ScreenshotShortcut::BindingReading()> m_readBinding;
    fdn::SerialQueue* m_queue;
};

} // namespace vorela::screenshot
