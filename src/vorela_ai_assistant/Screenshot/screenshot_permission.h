// The shared UI's screenshot-permission answers: may we read the screen, and is the desktop's
// area-screenshot shortcut switched on.
#pragma once

#include "Screenshot/symbolic_hot_key_reader.h"

#include <QCoro/QCoroTask>

#include <functional>

namespace vorela::screenshot {

class ScreenshotPermitting
{
public:
    virtual ~ScreenshotPermitting() = default;
    // Without asking the user: an X11 session.
    virtual bool isScreenCaptureAllowed() const = 0;
    // The desktop's shortcut is bound and switched on; false when its binding cannot be read.
    virtual QCoro::Task<bool> isSystemScreenshotShortcutEnabled() = 0;
};

class DefaultScreenshotPermission final : public ScreenshotPermitting
{
public:
    // `reader`: required.
    explicit DefaultScreenshotPermission(std::shared_ptr<SymbolicHotKeyReader> reader,
                                         std::function<bool()> isScreenCapturePermitted = {});

    bool isScreenCaptureAllowed() const override;
    QCoro::Task<bool> isSystemScreenshotShortcutEnabled() override;

private:
    std::function<bool()> m_isScreenCapturePermitted;
    std::shared_ptr<SymbolicHotKeyReader> m_reader;
};

} // namespace vorela::screenshot
