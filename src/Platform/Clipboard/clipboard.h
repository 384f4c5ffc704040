// The desktop clipboard (the X11 CLIPBOARD selection): one item of (target, bytes) flavors,
// a change count, and writes that make us the owner. Every call is safe from the main thread:
// nothing here waits for another application there.
#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace Platform::Clipboard {

// One representation of the clipboard's item. `propertyType` and `format` are how the owner
// handed the bytes over (empty type: the target's own name, format 8); a restore serves them
// back the same way.
struct ClipboardFlavor
{
    QByteArray target;
    QByteArray data;
    QByteArray propertyType;
    int format = 8;

    bool operator==(const ClipboardFlavor&) const = default;
};

using ClipboardItem = std::vector<ClipboardFlavor>;

struct ClipboardLimits
{
    // How long one target (and each INCR chunk of it) may take before it is left out.
    std::chrono::milliseconds perTargetTimeout{500};
    // A target above this many bytes is left out of a snapshot.
    qint64 maxBytesPerTarget = 100LL * 1024 * 1024;
    // How long a foreign owner's text length may take before it reads as 0.
    std::chrono::milliseconds textLengthTimeout{50};
    // Targets we serve above this size go out in INCR chunks of this size.
    qint64 incrChunkBytes = 256 * 1024;
    // How long the clipboard manager may take to save our item when we quit.
    std::chrono::milliseconds handOverTimeout{2000};
    // How long reading an item back (holdsItem) may take in all; past it, it is not found.
    std::chrono::milliseconds readBackTimeout{2000};
};

// Keeps an item of the user's safe while we change the clipboard ourselves; ends with this.
class ClipboardGuard
{
public:
    virtual ~ClipboardGuard() = default;
};

// What asking for a guard came to.
struct GuardOutcome
{
    // Null where none is needed: the clipboard has no owner, holds our restore (its keeper keeps
    // it), or cannot outlive us anyway.
    std::shared_ptr<ClipboardGuard> guard;
    // One was needed and no keeper process could start (none is left to start): a change of the
    // clipboard now would leave the user's item in our hands alone, to be lost when we end.
    bool keeperUnavailable = false;
};

class Clipboard
{
public:
    virtual ~Clipboard() = default;

    // Raised once per owner change (our own re-sets included). Never blocks.
    virtual qint64 changeCount() const = 0;
    // The current item: every non-meta target within the limits; empty when there is no owner
    // or it did not answer in time.
    virtual QCoro::Task<ClipboardItem> snapshot() = 0;
    // The same, but nothing when anything was left out (an owner that did not answer in time, a
    // target over the cap or that failed): an item that cannot be restored whole.
    virtual QCoro::Task<std::optional<ClipboardItem>> completeSnapshot() = 0;
    // Takes the selection and serves `item` verbatim until someone else takes it. Returns the
    // change count once our own change has been counted (or the wait for it ran out).
    virtual QCoro::Task<qint64> write(ClipboardItem item) = 0;
    // The same for giving the user back what was theirs (a restore): where it can, the item is
    // kept for the user past our own end.
    virtual QCoro::Task<qint64> restore(ClipboardItem item) { return write(std::move(item)); }
    // Before we change the clipboard for the user (a copy we ask an application for), hands
    // `item`, just read from it, to a guard that gives it back should we end before our
    // restore does; the guard goes with the handle or with that restore. Nothing where the
    // clipboard cannot outlive us.
    virtual QCoro::Task<GuardOutcome> guard(ClipboardItem item)
    {
        Q_UNUSED(item);
        co_return GuardOutcome();
    }
    // UTF-16 length of the clipboard's text: known at once for our own item, fetched within
    // the text-length time-out for another owner's; 0 when there is none or no answer.
    virtual QCoro::Task<qint64> textLength() = 0;
    // The same for callers that cannot await: our own item's length at once, another owner's
    // waited for at most the text-length time-out (the fetch itself runs off the caller).
    virtual qint64 textLengthNow() = 0;
    // How often another program fetched the text of the item we serve since our last write (a
    // paste asks for it): none where that cannot be seen. Never blocks.
    virtual std::optional<qint64> ownTextFetches() const { return std::nullopt; }
    // Whether reading the clipboard back finds `text` there now: a write that looked done may
    // not have taken. False where it cannot be read back.
    virtual QCoro::Task<bool> holdsText(QByteArray text);
    // The same for a whole item (a restore's): every flavor of `item` is found there, byte-exact.
    virtual QCoro::Task<bool> holdsItem(ClipboardItem item);
};

// Whether the compositor reads every new clipboard item once for itself, to keep it past its
// owner's end (GNOME's does).
enum class CompositorKeeps {
    nothing,
    items,
};

// The text targets, in the order a write lists them.
std::vector<QByteArray> textTargets();
// Whether a paste asking for `target` asks for text: "text/..." (markup too) or an X text target.
bool isTextTarget(const QByteArray& target);
// Whether `target` is a protocol target rather than data (TARGETS, MULTIPLE, TIMESTAMP, ...).
bool isMetaTarget(const QByteArray& target);
// The target GNOME's compositor reads of each new item to keep it: it prefers UTF-8 text to
// plain text and either to an image, and asks for a text by its X name where the item offers
// that. Empty when it keeps none of the item's text.
QByteArray compositorKeptTarget(const std::vector<QByteArray>& offered);
// The text of an item (its first text target), or a null array when it has none.
QByteArray textOf(const ClipboardItem& item);

} // namespace Platform::Clipboard
