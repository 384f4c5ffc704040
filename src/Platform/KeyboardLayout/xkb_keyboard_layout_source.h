#pragma once

#include "Platform/KeyboardLayout/keyboard_layout_source.h"

#include <QString>

#include <memory>

namespace Platform {

// Layouts through xkbcommon. On X11 it follows the server's keymap and active group and reports
// group and keymap changes; without a display it uses the XKB_DEFAULT_* environment names.
class XkbKeyboardLayoutSource : public KeyboardLayoutSource
{
public:
    XkbKeyboardLayoutSource();
    ~XkbKeyboardLayoutSource() override;

    // A fixed layout by XKB names (for example "us", or "ru,us" for two groups, the first active);
    // needs no display and reports no changes.
    static std::unique_ptr<XkbKeyboardLayoutSource> fixed(const QString& layout, const QString& variant = {});

    std::shared_ptr<const KeyLayout> resolveCurrentLayout() override;
    void setLayoutChangeHandler(std::function<void()> handler) override;

private:
    struct Private;
    explicit XkbKeyboardLayoutSource(std::unique_ptr<Private> d);
    std::unique_ptr<Private> d;
};

} // namespace Platform
