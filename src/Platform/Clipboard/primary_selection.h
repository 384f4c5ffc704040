// The X11 PRIMARY selection: the text the user selected last, served by the program it was
// selected in. Reading it sends no key and leaves the clipboard as it is.
#pragma once

#include <QString>
#include <QtGlobal>

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace Platform::Clipboard {

// The program serving a selection, as the window system tells it.
struct SelectionOwner
{
    // The window that owns the selection (often a hidden one of the program's own).
    quint32 window = 0;
    // _NET_WM_PID of that window, of its client leader or of its top-level window; else the
    // process of the owner's X client as the server knows it (local clients); 0 when none says.
    qint32 processId = 0;
    // WM_CLASS of the same windows: its instance and its class part.
    QString windowInstance{};
    QString windowClass{};
    // The owner window belongs to the X client (the connection) of the active window.
    bool ownedByActiveClient = false;
    bool operator==(const SelectionOwner&) const = default;
};

struct SelectionText
{
    SelectionOwner owner;
    // Nothing when the owner was not wanted, gave no text in time, or changed during the read.
    std::optional<QString> text;
    bool operator==(const SelectionText&) const = default;
};

class PrimarySelection
{
public:
    // Decides from the owner alone whether its text is wanted; runs on the reader's thread.
    using OwnerFilter = std::function<bool(const SelectionOwner&)>;

    virtual ~PrimarySelection() = default;
    // The selection's owner (nothing when there is none) and, when `wanted` accepts it, its text
    // (UTF8_STRING, else STRING). Never blocks the caller's thread.
    virtual QCoro::Task<std::optional<SelectionText>> read(OwnerFilter wanted) = 0;
};

} // namespace Platform::Clipboard
