#include "Platform/Clipboard/x11_clipboard.h"

#include "Platform/Clipboard/clipboard_keeper.h"
#include "Platform/Clipboard/x11_selection_owner_p.h"
#include "Platform/Clipboard/x11_clipboard_p.h"
#include "Platform/Clipboard/worker_reply_p.h"

#include "Foundation/executor.h"
#include "Foundation/oneshot.h"
#include "Foundation/shutdown.h"

#include <QSocketNotifier>
#include <QString>
#include <QTimer>

#include <xcb/xcb.h>
#include <xcb/xcbext.h>
#include <xcb/xfixes.h>

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace Platform::Clipboard {
namespace {

using Clock = std::chrono::steady_clock;

template<typename T>
struct Freed
{
    T* p = nullptr;
    ~Freed() { std::free(p); }
    T* operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

// An outgoing INCR transfer: the requestor deletes the property to ask for the next chunk.
struct Outgoing
{
    xcb_window_t requestor = 0;
    xcb_atom_t property = 0;
    xcb_atom_t type = 0;
    int format = 8;
    QByteArray data;
    qint64 offset = 0;
    bool sentLast = false;
    Clock::time_point deadline;
};

bool sameBytes(const QByteArray& a, const QByteArray& b)
{
    return a.size() == b.size() && (a.constData() == b.constData() || a == b);
}

// Whether every flavor of `item` is one of `known`'s, byte-exact.
bool within(const ClipboardItem& item, const ClipboardItem& known)
{
    return std::all_of(item.begin(), item.end(), [&known](const ClipboardFlavor& flavor) {
        return std::any_of(known.begin(), known.end(), [&flavor](const ClipboardFlavor& held) {
            return held.target == flavor.target && sameBytes(held.data, flavor.data);
        });
    });
}

} // namespace

struct X11Clipboard::Worker
{
    Worker(std::shared_ptr<std::atomic<qint64>> count, std::shared_ptr<std::atomic<qint64>> ownTextLength,
           ClipboardLimits limits, CompositorKeeps compositor)
        : count(std::move(count))
        , ownTextLength(std::move(ownTextLength))
        , limits(limits)
        , compositor(compositor)
    {
    }
    ~Worker()
    {
        notifier.reset();
        expiry.reset();
        restoredExpiry.reset();
        if (connection) {
            settleWithServer();
            xcb_disconnect(connection);
        }
    }

    bool connect(const std::string& display);
    void drain();
    void dispatch(const xcb_generic_event_t* event);
    // Returns the first event `match` accepts (the caller frees it), handling every other one
    // meanwhile, or null at the deadline.
    xcb_generic_event_t* waitFor(const std::function<bool(const xcb_generic_event_t*)>& match,
                                 Clock::time_point deadline);
    xcb_atom_t atom(const QByteArray& name);
    QByteArray atomName(xcb_atom_t atom);
    xcb_timestamp_t serverTime();
    // `until`: no wait for the owner goes past it.
    std::optional<Fetched> convert(xcb_atom_t target, qint64 cap, Clock::duration timeout,
                                   Clock::time_point until = Clock::time_point::max());
    xcb_window_t selectionOwner();
    // Whether the clipboard holds `item` by the owner's own answers, all read by `deadline`.
    bool holdsItem(const ClipboardItem& item, Clock::time_point deadline);
    // The owner answers as the one that took the selection at `since` serving exactly `known`'s
    // targets, and a read of `item`'s smallest flavor gives its bytes.
    bool servesKnown(const ClipboardItem& known, xcb_timestamp_t since, const ClipboardItem& item,
                     Clock::time_point deadline);
    // The owner serves every flavor of `item` byte-exact.
    bool servesBytes(const ClipboardItem& item, Clock::time_point deadline);
    // `complete` (when given) says whether nothing was left out.
    ClipboardItem snapshot(bool* complete = nullptr);
    // `since`: the time our change is made at (a keeper taking over a restore), else now.
    qint64 write(ClipboardItem item, xcb_timestamp_t since = XCB_CURRENT_TIME);
    qint64 restore(ClipboardItem item);
    // A restore whose keeper did not start: its keeper started now; whether one took the item.
    bool keepRestoredItem();
    void endOwnership();
    // Another client took the selection: its end is told once our INCR transfers under way are
    // done, so that a paste reading one of them gets the whole item.
    void ownershipTaken();
    // Tells a pending end once no transfer is left; otherwise wakes at the next one's deadline.
    void settleEnd();
    // Waits (bounded) until the server has handled everything we sent: replies written just
    // before a disconnect are otherwise lost with it.
    void settleWithServer();
    // Serves the INCR transfers under way until each is done or has timed out, at most until
    // `deadline`: our connection ends next, and the pastes reading them with it.
    void finishTransfers(Clock::time_point deadline);
    // How long a transfer waits for its reader's next step.
    Clock::duration transferTimeout() const
    {
        return std::max<Clock::duration>(limits.perTargetTimeout, std::chrono::seconds(5));
    }
    qint64 textLength(Clock::time_point deadline);
    void serve(const xcb_selection_request_event_t* request);
    bool serveTarget(xcb_window_t requestor, xcb_atom_t property, xcb_atom_t target);
    // Whether serving `target` to `requestor` is a paste's fetch rather than the compositor's
    // one read that keeps our new item.
    bool fetchedByPaste(xcb_window_t requestor, const QByteArray& target);
    // The window manager's own window (0: none runs), which tells its X client.
    xcb_window_t windowManagerWindow();
    void continueOutgoing(xcb_window_t window, xcb_atom_t property);
    void handOver();
    std::optional<SelectionText> ownedText(const PrimarySelection::OwnerFilter& wanted);
    bool weOwn() const { return owning; }

    std::shared_ptr<std::atomic<qint64>> count;
    std::shared_ptr<std::atomic<qint64>> ownTextLength;
    // Requests for our item's text served since our last write.
    // Read on the caller's side too, after the worker is gone.
    const std::shared_ptr<std::atomic<qint64>> textFetches = std::make_shared<std::atomic<qint64>>(0);
    ClipboardLimits limits;
    const CompositorKeeps compositor;
    // The target of our item the compositor has still to read once for itself (empty: none), and
    // a window of its X client. The compositor is the window manager; its reads for its Wayland
    // clients' pastes come from that client too, so only its first read of that target is its own.
    QByteArray compositorRead;
    xcb_window_t compositorWindow = 0;
    xcb_connection_t* connection = nullptr;
    xcb_window_t window = 0;
    uint8_t xfixesFirstEvent = 0;
    xcb_atom_t clipboard = 0, targets = 0, timestamp = 0, multiple = 0, incr = 0, atomType = 0, integer = 0,
               receive = 0, timeProbe = 0;
    std::map<QByteArray, xcb_atom_t> atoms;
    std::map<xcb_atom_t, QByteArray> names;
    std::unique_ptr<QSocketNotifier> notifier;
    std::unique_ptr<QTimer> expiry;
    // Lets the restored item go: it is kept for the read-back that follows a restore, not for
    // as long as its keeper serves it.
    std::unique_ptr<QTimer> restoredExpiry;

    bool owning = false;
    // We lost the selection and have transfers to finish before telling it.
    bool endPending = false;
    xcb_timestamp_t ownedSince = 0;
    ClipboardItem owned;
    qint64 ownedTextLength = 0;
    std::vector<Outgoing> outgoing;
    // The time of our last restore's write, which its keeper takes the selection over at: that
    // take-over changes nothing of the content and is not counted.
    xcb_timestamp_t handedOverSince = XCB_CURRENT_TIME;
    // That restore's item, which its keeper serves, for a few seconds after the restore.
    ClipboardItem restoredItem;
    // The item we own is the user's, given back by a restore whose keeper did not start (no
    // process could start): it lives in our connection alone until a keeper takes it.
    bool restoredWithoutKeeper = false;
    std::function<void()> ended;
    std::string displayName;
    std::unique_ptr<ClientProcessQuery> clientProcesses;
    // The selection this connection serves and reads ("clipboard" above is its atom).
    QByteArray selectionName = "CLIPBOARD";
};

bool X11Clipboard::Worker::connect(const std::string& display)
{
    displayName = display;
    connection = xcb_connect(display.empty() ? nullptr : display.c_str(), nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        connection = nullptr;
        return false;
    }
    const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(connection, &xcb_xfixes_id);
    if (!xfixes || !xfixes->present)
        return false;
    xfixesFirstEvent = xfixes->first_event;
    Freed<xcb_xfixes_query_version_reply_t> version{xcb_xfixes_query_version_reply(
        connection, xcb_xfixes_query_version(connection, XCB_XFIXES_MAJOR_VERSION, XCB_XFIXES_MINOR_VERSION), nullptr)};
    if (!version)
        return false;

    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    window = xcb_generate_id(connection);
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, screen->root_visual, XCB_CW_EVENT_MASK, &mask);
    clipboard = atom(selectionName);
    targets = atom("TARGETS");
    timestamp = atom("TIMESTAMP");
    multiple = atom("MULTIPLE");
    incr = atom("INCR");
    atomType = XCB_ATOM_ATOM;
    integer = XCB_ATOM_INTEGER;
    receive = atom("VORELA_CLIPBOARD_RECEIVE");
    timeProbe = atom("VORELA_CLIPBOARD_TIME");
    xcb_xfixes_select_selection_input(connection, window, clipboard,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER);
    xcb_flush(connection);

    notifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(connection), QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, [this] { drain(); });
    expiry = std::make_unique<QTimer>();
    expiry->setSingleShot(true);
    QObject::connect(expiry.get(), &QTimer::timeout, [this] { drain(); });
    restoredExpiry = std::make_unique<QTimer>();
    restoredExpiry->setSingleShot(true);
    QObject::connect(restoredExpiry.get(), &QTimer::timeout, [this] { restoredItem.clear(); });
    return true;
}

xcb_atom_t X11Clipboard::Worker::atom(const QByteArray& name)
{
    if (auto it = atoms.find(name); it != atoms.end())
        return it->second;
    Freed<xcb_intern_atom_reply_t> reply{xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(name.size()), name.constData()), nullptr)};
    const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    if (value != XCB_ATOM_NONE) {
        atoms[name] = value;
        names[value] = name;
    }
    return value;
}

QByteArray X11Clipboard::Worker::atomName(xcb_atom_t value)
{
    if (auto it = names.find(value); it != names.end())
        return it->second;
    Freed<xcb_get_atom_name_reply_t> reply{
        xcb_get_atom_name_reply(connection, xcb_get_atom_name(connection, value), nullptr)};
    if (!reply)
        return {};
    QByteArray name(xcb_get_atom_name_name(reply.p), xcb_get_atom_name_name_length(reply.p));
    atoms[name] = value;
    names[value] = name;
    return name;
}

void X11Clipboard::Worker::drain()
{
    if (!connection)
        return;
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
        dispatch(event);
        std::free(event);
    }
    if (xcb_connection_has_error(connection)) {
        // The display closed: nothing more will come, and what we owned is gone.
        if (notifier)
            notifier->setEnabled(false);
        outgoing.clear();
        endPending = false;
        endOwnership();
        return;
    }
    const auto now = Clock::now();
    std::erase_if(outgoing, [&](const Outgoing& transfer) { return transfer.deadline < now; });
    xcb_flush(connection);
    settleEnd();
}

xcb_generic_event_t* X11Clipboard::Worker::waitFor(const std::function<bool(const xcb_generic_event_t*)>& match,
                                                   Clock::time_point deadline)
{
    xcb_flush(connection);
    for (;;) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
            if (match(event))
                return event;
            dispatch(event);
            std::free(event);
        }
        xcb_flush(connection);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0 || xcb_connection_has_error(connection))
            return nullptr;
        pollfd fd{xcb_get_file_descriptor(connection), POLLIN, 0};
        ::poll(&fd, 1, int(std::max<qint64>(1, left.count())));
    }
}

void X11Clipboard::Worker::dispatch(const xcb_generic_event_t* event)
{
    const uint8_t type = event->response_type & 0x7f;
    if (type == xfixesFirstEvent + XCB_XFIXES_SELECTION_NOTIFY) {
        const auto* notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t*>(event);
        const bool keeperTookOver = handedOverSince != XCB_CURRENT_TIME && notify->owner != window
            && notify->selection_timestamp == handedOverSince;
        if (notify->selection == clipboard && !keeperTookOver)
            count->fetch_add(1);
        return;
    }
    switch (type) {
    case XCB_SELECTION_REQUEST:
        serve(reinterpret_cast<const xcb_selection_request_event_t*>(event));
        break;
    case XCB_SELECTION_CLEAR: {
        const auto* clear = reinterpret_cast<const xcb_selection_clear_event_t*>(event);
        if (clear->selection == clipboard && clear->owner == window) {
            owning = false;
            owned.clear();
            ownTextLength->store(-1);
            ownershipTaken();
        }
        break;
    }
    case XCB_PROPERTY_NOTIFY: {
        const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        if (notify->state == XCB_PROPERTY_DELETE)
            continueOutgoing(notify->window, notify->atom);
        break;
    }
    default:
        break;
    }
}

xcb_timestamp_t X11Clipboard::Worker::serverTime()
{
    xcb_change_property(connection, XCB_PROP_MODE_APPEND, window, timeProbe, XCB_ATOM_INTEGER, 32, 0, nullptr);
    auto match = [this](const xcb_generic_event_t* event) {
        if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
            return false;
        const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
        return notify->window == window && notify->atom == timeProbe;
    };
    xcb_generic_event_t* event = waitFor(match, Clock::now() + std::chrono::seconds(1));
    if (!event)
        return XCB_CURRENT_TIME;
    const xcb_timestamp_t time = reinterpret_cast<xcb_property_notify_event_t*>(event)->time;
    std::free(event);
    return time;
}

std::optional<Fetched> X11Clipboard::Worker::convert(xcb_atom_t target, qint64 cap, Clock::duration timeout,
                                                     Clock::time_point until)
{
    xcb_delete_property(connection, window, receive);
    xcb_convert_selection(connection, window, clipboard, target, receive, XCB_CURRENT_TIME);
    auto answered = [this, target](const xcb_generic_event_t* event) {
        if ((event->response_type & 0x7f) != XCB_SELECTION_NOTIFY)
            return false;
        const auto* notify = reinterpret_cast<const xcb_selection_notify_event_t*>(event);
        return notify->requestor == window && notify->selection == clipboard && notify->target == target;
    };
    xcb_generic_event_t* event = waitFor(answered, std::min(Clock::now() + timeout, until));
    if (!event)
        return std::nullopt;
    const xcb_atom_t property = reinterpret_cast<xcb_selection_notify_event_t*>(event)->property;
    std::free(event);
    if (property == XCB_ATOM_NONE)
        return std::nullopt;

    // Reads the property whole and deletes it; the value stays in `held` until the next read.
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> held(nullptr, &std::free);
    auto read = [&]() -> std::optional<PropertyReply> {
        const uint32_t longs = uint32_t(std::min<qint64>(cap / 4 + 1, UINT32_MAX / 4));
        held.reset(xcb_get_property_reply(
            connection, xcb_get_property(connection, 1, window, receive, XCB_GET_PROPERTY_TYPE_ANY, 0, longs),
            nullptr));
        if (!held)
            return std::nullopt;
        return PropertyReply{held->type, held->format, held->bytes_after,
                             QByteArray::fromRawData(static_cast<const char*>(xcb_get_property_value(held.get())),
                                                     xcb_get_property_value_length(held.get()))};
    };
    auto chunk = [this](const xcb_generic_event_t* e) {
        if ((e->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
            return false;
        const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(e);
        return notify->window == window && notify->atom == receive && notify->state == XCB_PROPERTY_NEW_VALUE;
    };
    auto nextChunk = [&] {
        xcb_generic_event_t* next = waitFor(chunk, std::min(Clock::now() + timeout, until));
        const bool came = next != nullptr;
        std::free(next);
        return came;
    };
    auto dropOver = [&] { xcb_delete_property(connection, window, receive); };
    return receiveProperty(incr, cap, read, nextChunk, dropOver);
}

ClipboardItem X11Clipboard::Worker::snapshot(bool* complete)
{
    bool whole = true;
    bool& allRead = complete ? *complete : whole;
    allRead = true;
    if (owning)
        return owned;
    Freed<xcb_get_selection_owner_reply_t> owner{
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, clipboard), nullptr)};
    if (!owner || owner->owner == XCB_WINDOW_NONE)
        return {};
    const std::optional<Fetched> list = convert(targets, limits.maxBytesPerTarget, limits.perTargetTimeout);
    if (!list || list->format != 32) {
        allRead = false;
        return {};
    }
    ClipboardItem item;
    for (xcb_atom_t target : offeredTargets(list->data)) {
        const QByteArray name = atomName(target);
        if (isMetaTarget(name))
            continue;
        std::optional<Fetched> fetched = convert(target, limits.maxBytesPerTarget, limits.perTargetTimeout);
        if (!fetched) {
            allRead = false;
            continue;
        }
        ClipboardFlavor flavor;
        flavor.target = name;
        flavor.data = std::move(fetched->data);
        flavor.propertyType = atomName(fetched->type);
        flavor.format = fetched->format;
        item.push_back(std::move(flavor));
    }
    return item;
}

xcb_window_t X11Clipboard::Worker::selectionOwner()
{
    Freed<xcb_get_selection_owner_reply_t> owner{
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, clipboard), nullptr)};
    return owner ? owner->owner : xcb_window_t(XCB_WINDOW_NONE);
}

bool X11Clipboard::Worker::holdsItem(const ClipboardItem& item, Clock::time_point deadline)
{
    if (item.empty())
        return false;
    const xcb_window_t owner = selectionOwner();
    if (owner == XCB_WINDOW_NONE)
        return false;
    // What we serve is known: only whether the server has us serve it is in doubt.
    if (owner == window)
        return owning && within(item, owned) && servesKnown(owned, ownedSince, item, deadline);
    // Our restore's keeper serves what we handed it. Any other owner's bytes tell.
    const bool ourKeeper = handedOverSince != XCB_CURRENT_TIME && within(item, restoredItem)
        && servesKnown(restoredItem, handedOverSince, item, deadline);
    return ourKeeper || servesBytes(item, deadline);
}

bool X11Clipboard::Worker::servesKnown(const ClipboardItem& known, xcb_timestamp_t since, const ClipboardItem& item,
                                       Clock::time_point deadline)
{
    const std::optional<Fetched> time = convert(timestamp, 8, limits.perTargetTimeout, deadline);
    quint32 servedSince = 0;
    if (!time || time->format != 32 || time->data.size() != sizeof servedSince)
        return false;
    std::memcpy(&servedSince, time->data.constData(), sizeof servedSince);
    if (servedSince != since)
        return false;
    const std::optional<Fetched> list = convert(targets, limits.maxBytesPerTarget, limits.perTargetTimeout, deadline);
    if (!list || list->format != 32)
        return false;
    std::vector<QByteArray> offered;
    for (xcb_atom_t target : offeredTargets(list->data)) {
        QByteArray name = atomName(target);
        if (!isMetaTarget(name))
            offered.push_back(std::move(name));
    }
    std::vector<QByteArray> expected;
    for (const ClipboardFlavor& flavor : known)
        expected.push_back(flavor.target);
    std::sort(offered.begin(), offered.end());
    std::sort(expected.begin(), expected.end());
    if (offered != expected)
        return false;
    const auto smallest = std::min_element(item.begin(), item.end(),
                                           [](const ClipboardFlavor& a, const ClipboardFlavor& b) {
        return a.data.size() < b.data.size();
    });
    return servesBytes({*smallest}, deadline);
}

bool X11Clipboard::Worker::servesBytes(const ClipboardItem& item, Clock::time_point deadline)
{
    // The smallest first: a difference shows before the large flavors are read.
    std::vector<const ClipboardFlavor*> bySize;
    for (const ClipboardFlavor& flavor : item)
        bySize.push_back(&flavor);
    std::sort(bySize.begin(), bySize.end(),
              [](const ClipboardFlavor* a, const ClipboardFlavor* b) { return a->data.size() < b->data.size(); });
    for (const ClipboardFlavor* flavor : bySize) {
        // A value longer than the flavor differs from it: nothing past its size is read.
        const qint64 cap = std::max<qint64>(flavor->data.size(), 4);
        const std::optional<Fetched> served = convert(atom(flavor->target), cap, limits.perTargetTimeout, deadline);
        if (!served || !sameBytes(served->data, flavor->data))
            return false;
    }
    return true;
}

qint64 X11Clipboard::Worker::write(ClipboardItem item, xcb_timestamp_t since)
{
    endPending = false;
    handedOverSince = XCB_CURRENT_TIME;
    restoredItem.clear();
    restoredWithoutKeeper = false;
    textFetches->store(0);
    owned = std::move(item);
    ownedTextLength = QString::fromUtf8(textOf(owned)).size();
    compositorRead.clear();
    if (compositor == CompositorKeeps::items) {
        std::vector<QByteArray> offered;
        for (const ClipboardFlavor& flavor : owned)
            offered.push_back(flavor.target);
        compositorRead = compositorKeptTarget(offered);
        compositorWindow = windowManagerWindow();
    }
    for (const ClipboardFlavor& flavor : owned) {
        atom(flavor.target);
        if (!flavor.propertyType.isEmpty())
            atom(flavor.propertyType);
    }
    const qint64 before = count->load();
    ownedSince = since != XCB_CURRENT_TIME ? since : serverTime();
    xcb_set_selection_owner(connection, window, clipboard, ownedSince);
    Freed<xcb_get_selection_owner_reply_t> owner{
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, clipboard), nullptr)};
    owning = owner && owner->owner == window;
    if (!owning) {
        owned.clear();
        ownTextLength->store(-1);
        return count->load();
    }
    ownTextLength->store(ownedTextLength);
    // Our own change is counted when its notice arrives; the caller expects it in the result.
    const auto deadline = Clock::now() + std::chrono::milliseconds(200);
    while (count->load() <= before && Clock::now() < deadline) {
        auto ours = [this](const xcb_generic_event_t* event) {
            return (event->response_type & 0x7f) == xfixesFirstEvent + XCB_XFIXES_SELECTION_NOTIFY;
        };
        xcb_generic_event_t* event = waitFor(ours, deadline);
        if (!event)
            break;
        dispatch(event);
        std::free(event);
    }
    return count->load();
}

qint64 X11Clipboard::Worker::restore(ClipboardItem item)
{
    // Started before our write, so that from the moment we hold the user's item a process that
    // outlives us holds it too.
    const bool wanted = !item.empty() && hasClipboardKeeperProgram();
    std::optional<KeeperLaunch> keeper = wanted ? KeeperLaunch::start({item, window}) : std::nullopt;
    const qint64 counted = write(std::move(item));
    if (keeper && owning) {
        handedOverSince = ownedSince;
        restoredItem = owned;
        if (restoredExpiry)
            restoredExpiry->start(std::chrono::seconds(5));
        keeper->commit(ownedSince);
    }
    restoredWithoutKeeper = wanted && !keeper && owning;
    return counted;
}

bool X11Clipboard::Worker::keepRestoredItem()
{
    if (!restoredWithoutKeeper || !owning)
        return false;
    // The keeper takes the selection over at our write's own time, which is still the last change.
    std::optional<KeeperLaunch> keeper = KeeperLaunch::start({owned, window});
    if (!keeper)
        return false;
    restoredWithoutKeeper = false;
    handedOverSince = ownedSince;
    keeper->commit(ownedSince);
    return true;
}

void X11Clipboard::Worker::endOwnership()
{
    if (ended)
        ended();
}

void X11Clipboard::Worker::ownershipTaken()
{
    endPending = true;
    settleEnd();
}

void X11Clipboard::Worker::settleEnd()
{
    if (!endPending)
        return;
    if (outgoing.empty()) {
        endPending = false;
        endOwnership();
        return;
    }
    const auto next = std::min_element(outgoing.begin(), outgoing.end(), [](const Outgoing& a, const Outgoing& b) {
                          return a.deadline < b.deadline;
                      })->deadline;
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now()) + std::chrono::milliseconds(1);
    if (expiry)
        expiry->start(std::max(wait, std::chrono::milliseconds(1)));
}

void X11Clipboard::Worker::settleWithServer()
{
    if (xcb_connection_has_error(connection))
        return;
    const xcb_get_input_focus_cookie_t cookie = xcb_get_input_focus(connection);
    xcb_flush(connection);
    const auto deadline = Clock::now() + std::chrono::milliseconds(500);
    for (;;) {
        void* reply = nullptr;
        if (xcb_poll_for_reply(connection, cookie.sequence, &reply, nullptr) != 0) {
            std::free(reply);
            return;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0 || xcb_connection_has_error(connection))
            return;
        pollfd fd{xcb_get_file_descriptor(connection), POLLIN, 0};
        ::poll(&fd, 1, int(left.count()));
    }
}

void X11Clipboard::Worker::finishTransfers(Clock::time_point deadline)
{
    const auto limit = std::min(deadline, Clock::now() + transferTimeout());
    for (;;) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
            dispatch(event);
            std::free(event);
        }
        xcb_flush(connection);
        const auto now = Clock::now();
        std::erase_if(outgoing, [&](const Outgoing& transfer) { return transfer.deadline < now; });
        if (outgoing.empty() || now >= limit || xcb_connection_has_error(connection))
            return;
        const auto next = std::min(
            limit, std::min_element(outgoing.begin(), outgoing.end(), [](const Outgoing& a, const Outgoing& b) {
                       return a.deadline < b.deadline;
                   })->deadline);
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - now);
        pollfd fd{xcb_get_file_descriptor(connection), POLLIN, 0};
        ::poll(&fd, 1, int(std::max<qint64>(1, wait.count())));
    }
}

qint64 X11Clipboard::Worker::textLength(Clock::time_point deadline)
{
    if (owning)
        return ownedTextLength;
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero())
        return 0;
    Freed<xcb_get_selection_owner_reply_t> owner{
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, clipboard), nullptr)};
    if (!owner || owner->owner == XCB_WINDOW_NONE)
        return 0;
    const std::optional<Fetched> text = convert(atom("UTF8_STRING"), limits.maxBytesPerTarget, deadline - Clock::now());
    return text ? QString::fromUtf8(text->data).size() : 0;
}

void X11Clipboard::Worker::serve(const xcb_selection_request_event_t* request)
{
    xcb_selection_notify_event_t notify{};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request->time;
    notify.requestor = request->requestor;
    notify.selection = request->selection;
    notify.target = request->target;
    notify.property = XCB_ATOM_NONE;
    // Obsolete requestors name no property: answer on the target's.
    const xcb_atom_t property = request->property == XCB_ATOM_NONE ? request->target : request->property;
    if (owning && request->selection == clipboard && request->owner == window
        && (request->time == XCB_CURRENT_TIME || request->time >= ownedSince)
        && serveTarget(request->requestor, property, request->target))
        notify.property = property;
    xcb_send_event(connection, 0, request->requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&notify));
    xcb_flush(connection);
}

bool X11Clipboard::Worker::serveTarget(xcb_window_t requestor, xcb_atom_t property, xcb_atom_t target)
{
    if (target == targets) {
        std::vector<xcb_atom_t> list{targets, timestamp};
        for (const ClipboardFlavor& flavor : owned)
            list.push_back(atom(flavor.target));
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, requestor, property, XCB_ATOM_ATOM, 32,
                            uint32_t(list.size()), list.data());
        return true;
    }
    if (target == timestamp) {
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, requestor, property, XCB_ATOM_INTEGER, 32, 1,
                            &ownedSince);
        return true;
    }
    const QByteArray name = atomName(target);
    const auto found = std::find_if(owned.begin(), owned.end(),
                                    [&](const ClipboardFlavor& flavor) { return flavor.target == name; });
    if (found == owned.end())
        return false;
    // Our own read-back of the item is no paste.
    if (isTextTarget(name) && requestor != window && fetchedByPaste(requestor, name))
        textFetches->fetch_add(1);
    const xcb_atom_t type = found->propertyType.isEmpty() ? target : atom(found->propertyType);
    const int format = found->format == 16 || found->format == 32 ? found->format : 8;
    if (found->data.size() > limits.incrChunkBytes) {
        const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(connection, requestor, XCB_CW_EVENT_MASK, &mask);
        const uint32_t size = uint32_t(found->data.size());
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, requestor, property, incr, 32, 1, &size);
        outgoing.push_back(
            Outgoing{requestor, property, type, format, found->data, 0, false, Clock::now() + transferTimeout()});
        return true;
    }
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, requestor, property, type, uint8_t(format),
                        uint32_t(found->data.size() / (format / 8)), found->data.constData());
    return true;
}

bool X11Clipboard::Worker::fetchedByPaste(xcb_window_t requestor, const QByteArray& target)
{
    if (compositorRead.isEmpty() || target != compositorRead
        || !sameClient(requestor, compositorWindow, xcb_get_setup(connection)->resource_id_mask))
        return true;
    compositorRead.clear();
    return false;
}

xcb_window_t X11Clipboard::Worker::windowManagerWindow()
{
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    Freed<xcb_get_property_reply_t> reply{xcb_get_property_reply(
        connection,
        xcb_get_property(connection, 0, screen->root, atom("_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW, 0, 1),
        nullptr)};
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.p) != 4)
        return 0;
    return *static_cast<const xcb_window_t*>(xcb_get_property_value(reply.p));
}

void X11Clipboard::Worker::continueOutgoing(xcb_window_t requestor, xcb_atom_t property)
{
    const auto it = std::find_if(outgoing.begin(), outgoing.end(), [&](const Outgoing& transfer) {
        return transfer.requestor == requestor && transfer.property == property;
    });
    if (it == outgoing.end())
        return;
    Outgoing& transfer = *it;
    if (transfer.sentLast) {
        outgoing.erase(it);
        if (std::none_of(outgoing.begin(), outgoing.end(),
                         [&](const Outgoing& other) { return other.requestor == requestor; })) {
            const uint32_t mask = XCB_EVENT_MASK_NO_EVENT;
            xcb_change_window_attributes(connection, requestor, XCB_CW_EVENT_MASK, &mask);
        }
        xcb_flush(connection);
        settleEnd();
        return;
    }
    const qint64 unit = transfer.format / 8;
    const qint64 length = std::min<qint64>(limits.incrChunkBytes / unit * unit, transfer.data.size() - transfer.offset);
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, requestor, property, transfer.type, uint8_t(transfer.format),
                        uint32_t(length / unit), transfer.data.constData() + transfer.offset);
    transfer.offset += length;
    transfer.sentLast = length == 0;
    transfer.deadline = Clock::now() + transferTimeout();
    xcb_flush(connection);
}

// Our item dies with our connection: a clipboard manager, when one runs, is asked to keep it.
void X11Clipboard::Worker::handOver()
{
    if (!owning)
        return;
    const xcb_atom_t manager = atom("CLIPBOARD_MANAGER");
    Freed<xcb_get_selection_owner_reply_t> owner{
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, manager), nullptr)};
    if (!owner || owner->owner == XCB_WINDOW_NONE)
        return;
    const xcb_atom_t save = atom("SAVE_TARGETS");
    xcb_convert_selection(connection, window, manager, save, XCB_ATOM_NONE, XCB_CURRENT_TIME);
    auto saved = [this, manager](const xcb_generic_event_t* event) {
        if ((event->response_type & 0x7f) != XCB_SELECTION_NOTIFY)
            return false;
        const auto* notify = reinterpret_cast<const xcb_selection_notify_event_t*>(event);
        return notify->requestor == window && notify->selection == manager;
    };
    // The manager reads our targets meanwhile; waitFor serves them.
    std::free(waitFor(saved, Clock::now() + limits.handOverTimeout));
}

std::optional<SelectionText> X11Clipboard::Worker::ownedText(const PrimarySelection::OwnerFilter& wanted)
{
    auto ownerNow = [this]() -> xcb_window_t {
        Freed<xcb_get_selection_owner_reply_t> owner{
            xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, clipboard), nullptr)};
        return owner ? owner->owner : xcb_window_t(XCB_WINDOW_NONE);
    };
    const xcb_window_t owner = ownerNow();
    if (owner == XCB_WINDOW_NONE)
        return std::nullopt;
    SelectionText read;
    read.owner = describeSelectionOwner(
        connection, owner, [this](const QByteArray& name) { return atom(name); },
        [this](xcb_window_t window) {
        if (!clientProcesses)
            clientProcesses = std::make_unique<ClientProcessQuery>(displayName);
        return clientProcesses->processOf(window);
        });
    if (!wanted || !wanted(read.owner))
        return read;
    if (std::optional<Fetched> utf8 = convert(atom("UTF8_STRING"), limits.maxBytesPerTarget, limits.perTargetTimeout))
        read.text = QString::fromUtf8(utf8->data);
    else if (std::optional<Fetched> latin1 = convert(XCB_ATOM_STRING, limits.maxBytesPerTarget,
                                                     limits.perTargetTimeout))
        read.text = QString::fromLatin1(latin1->data);
    // Text served by a later owner is not the wanted owner's.
    if (read.text && ownerNow() != owner)
        read.text.reset();
    return read;
}

X11Clipboard::X11Clipboard(const char* display, ClipboardLimits limits, X11Selection selection,
                           CompositorKeeps compositor)
    : m_count(std::make_shared<std::atomic<qint64>>(0))
    , m_ownTextLength(std::make_shared<std::atomic<qint64>>(-1))
    , m_limits(limits)
    , m_worker(std::make_shared<Worker>(m_count, m_ownTextLength, limits, compositor))
    , m_textFetches(m_worker->textFetches)
    , m_thread(std::make_unique<fdn::EventLoopThread>(selection == X11Selection::primary
                                                          ? QStringLiteral("com.vorela.primary-selection")
                                                          : QStringLiteral("com.vorela.clipboard")))
{
    if (selection == X11Selection::primary)
        m_worker->selectionName = "PRIMARY";
    // Connecting waits on the server: never on the caller's thread.
    m_thread->executor().post([worker = m_worker, name = std::string(display ? display : ""), connected = m_connected] {
        connected->store(worker->connect(name));
    });
}

namespace {

QCoro::Task<void> shutdownOf(std::weak_ptr<X11Clipboard> weak)
{
    std::shared_ptr<X11Clipboard> clipboard = weak.lock();
    if (clipboard)
        co_await clipboard->shutdown();
}

} // namespace

std::shared_ptr<X11Clipboard> X11Clipboard::create(fdn::ShutdownSequence* shutdown, CompositorKeeps compositor)
{
    auto clipboard = std::make_shared<X11Clipboard>(nullptr, ClipboardLimits{}, X11Selection::clipboard, compositor);
    std::weak_ptr<X11Clipboard> weak = clipboard;
    auto step = [weak] { return shutdownOf(weak); };
    (shutdown ? *shutdown : fdn::ShutdownSequence::process())
        .add(fdn::ShutdownStage::platform, QStringLiteral("X11Clipboard"), std::move(step));
    return clipboard;
}

X11Clipboard::~X11Clipboard()
{
    stop();
}

QCoro::Task<void> X11Clipboard::shutdown()
{
    // A step the shutdown sequence leaves running is cut by the process's end, and our transfers
    // with it: ours end in time for the settling and the disconnect that follow.
    const auto deadline = Clock::now() + fdn::ShutdownSequence::stepBound - std::chrono::milliseconds(500);
    auto job = [deadline](Worker& worker) {
        // The user's item we gave back lives on in a keeper, where one can start by now.
        if (!worker.keepRestoredItem()) {
            if (worker.restoredWithoutKeeper)
                keeperLogger().warning(QStringLiteral("The clipboard's keeper could not start at quit: the user's "
                                                      "clipboard stays only where a clipboard manager runs"));
            worker.handOver();
        }
        // A paste reading our item in chunks gets the rest of it before the connection goes.
        worker.finishTransfers(deadline);
        return true;
    };
    [[maybe_unused]] const bool done = co_await onWorker<bool>(std::move(job), false);
    stop();
}

void X11Clipboard::stop()
{
    if (m_stopped.exchange(true))
        return;
    m_thread->executor().post([worker = std::move(m_worker)]() mutable { worker.reset(); });
    m_thread->stop();
}

bool X11Clipboard::isConnected() const
{
    return !m_stopped.load() && m_connected->load();
}

qint64 X11Clipboard::changeCount() const
{
    return m_count->load();
}

std::optional<qint64> X11Clipboard::ownTextFetches() const
{
    if (m_stopped.load())
        return std::nullopt;
    return m_textFetches->load();
}

template<typename T, typename F>
QCoro::Task<T> X11Clipboard::onWorker(F job, T fallback)
{
    if (m_stopped.load())
        co_return fallback;
    co_return co_await detail::runOnWorker<T>(
        m_thread->executor(), m_worker, std::move(job), std::move(fallback),
        [](const Worker& worker) { return worker.notifier != nullptr; }, [](Worker& worker) { worker.drain(); });
}

QCoro::Task<ClipboardItem> X11Clipboard::snapshot()
{
    auto job = [](Worker& worker) { return worker.snapshot(); };
    co_return co_await onWorker<ClipboardItem>(std::move(job), ClipboardItem());
}

QCoro::Task<std::optional<ClipboardItem>> X11Clipboard::completeSnapshot()
{
    auto job = [](Worker& worker) -> std::optional<ClipboardItem> {
        bool complete = false;
        ClipboardItem item = worker.snapshot(&complete);
        if (!complete)
            return std::nullopt;
        return item;
    };
    co_return co_await onWorker<std::optional<ClipboardItem>>(std::move(job), std::optional<ClipboardItem>());
}

QCoro::Task<qint64> X11Clipboard::write(ClipboardItem item)
{
    auto job = [item = std::move(item)](Worker& worker) mutable { return worker.write(std::move(item)); };
    const qint64 fallback = changeCount();
    co_return co_await onWorker<qint64>(std::move(job), fallback);
}

QCoro::Task<qint64> X11Clipboard::restore(ClipboardItem item)
{
    auto job = [item = std::move(item)](Worker& worker) mutable { return worker.restore(std::move(item)); };
    const qint64 fallback = changeCount();
    co_return co_await onWorker<qint64>(std::move(job), fallback);
}

namespace {

class KeeperGuard final : public ClipboardGuard
{
public:
    explicit KeeperGuard(KeeperLaunch launch) : m_launch(std::move(launch)) {}
    ~KeeperGuard() override { m_launch.dismiss(); }

private:
    KeeperLaunch m_launch;
};

} // namespace

QCoro::Task<bool> X11Clipboard::holdsItem(ClipboardItem item)
{
    const auto deadline = Clock::now() + m_limits.readBackTimeout;
    auto job = [item = std::move(item), deadline](Worker& worker) { return worker.holdsItem(item, deadline); };
    co_return co_await onWorker<bool>(std::move(job), false);
}

QCoro::Task<GuardOutcome> X11Clipboard::guard(ClipboardItem item)
{
    if (item.empty())
        co_return GuardOutcome();
    auto job = [item = std::move(item)](Worker& worker) mutable {
        GuardOutcome outcome;
        Freed<xcb_get_selection_owner_reply_t> reply{xcb_get_selection_owner_reply(
            worker.connection, xcb_get_selection_owner(worker.connection, worker.clipboard), nullptr)};
        const quint32 userOwner = reply ? reply->owner : 0;
        // A restore's keeper gives back what our restore put there. Any other item of ours is
        // one of the process's other users' (they share this connection) and is guarded alike.
        if (userOwner == 0 || (userOwner == worker.window && worker.handedOverSince != XCB_CURRENT_TIME))
            return outcome;
        std::optional<KeeperLaunch> launch = KeeperLaunch::start({std::move(item), worker.window, userOwner});
        if (launch)
            outcome.guard = std::make_shared<KeeperGuard>(std::move(*launch));
        else
            outcome.keeperUnavailable = hasClipboardKeeperProgram();
        return outcome;
    };
    co_return co_await onWorker<GuardOutcome>(std::move(job), GuardOutcome());
}

QCoro::Task<bool> X11Clipboard::takeOver(ClipboardItem item, quint32 since)
{
    auto job = [item = std::move(item), since](Worker& worker) mutable {
        worker.write(std::move(item), since);
        return worker.owning;
    };
    co_return co_await onWorker<bool>(std::move(job), false);
}

QCoro::Task<quint32> X11Clipboard::owner()
{
    auto job = [](Worker& worker) -> quint32 {
        Freed<xcb_get_selection_owner_reply_t> reply{xcb_get_selection_owner_reply(
            worker.connection, xcb_get_selection_owner(worker.connection, worker.clipboard), nullptr)};
        return reply ? reply->owner : 0;
    };
    co_return co_await onWorker<quint32>(std::move(job), 0);
}

void X11Clipboard::setOnOwnershipEnded(std::function<void()> ended)
{
    if (m_stopped.load())
        return;
    m_thread->executor().post(
        [worker = m_worker, ended = std::move(ended)]() mutable { worker->ended = std::move(ended); });
}

QCoro::Task<qint64> X11Clipboard::textLength()
{
    const auto deadline = Clock::now() + m_limits.textLengthTimeout;
    auto job = [deadline](Worker& worker) { return worker.textLength(deadline); };
    co_return co_await onWorker<qint64>(std::move(job), qint64(0));
}

qint64 X11Clipboard::textLengthNow()
{
    const qint64 own = m_ownTextLength->load();
    if (own >= 0)
        return own;
    if (m_stopped.load() || !m_connected->load())
        return 0;
    const auto deadline = Clock::now() + m_limits.textLengthTimeout;
    fdn::OneShot<qint64> result;
    auto run = [worker = m_worker, deadline, result] {
        worker->drain();
        result.resolve(worker->notifier ? worker->textLength(deadline) : 0);
        worker->drain();
    };
    m_thread->executor().post(std::move(run));
    // The worker gives up at the same deadline; the margin only covers handing the answer over.
    return result.waitBlocking(m_limits.textLengthTimeout + std::chrono::milliseconds(5)).value_or(0);
}

QCoro::Task<std::optional<SelectionText>> X11Clipboard::readText(PrimarySelection::OwnerFilter wanted)
{
    auto job = [wanted = std::move(wanted)](Worker& worker) { return worker.ownedText(wanted); };
    co_return co_await onWorker<std::optional<SelectionText>>(std::move(job), std::optional<SelectionText>());
}

} // namespace Platform::Clipboard
