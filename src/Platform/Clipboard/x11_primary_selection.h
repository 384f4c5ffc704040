// The PRIMARY selection of the X session, read on a connection and thread of its own
// ("com.vorela.primary-selection") with the clipboard's machinery: a time-out per target, INCR
// transfers, the size cap.
#pragma once

#include "Platform/Clipboard/primary_selection.h"
#include "Platform/Clipboard/x11_clipboard.h"

namespace Platform::Clipboard {

class X11PrimarySelection final : public PrimarySelection
{
public:
    // Connects to `display` (the session's display when null) on the reader's own thread.
    explicit X11PrimarySelection(const char* display = nullptr, ClipboardLimits limits = {});

    // False until connected, and when no display could be reached: every read then finds no owner.
    bool isConnected() const;
    QCoro::Task<std::optional<SelectionText>> read(OwnerFilter wanted) override;

private:
    X11Clipboard m_selection;
};

} // namespace Platform::Clipboard
