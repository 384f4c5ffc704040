#include "Platform/Clipboard/wayland_clipboard.h"
#include "Platform/Clipboard/data_control_offers_p.h"
#include "Platform/Clipboard/worker_reply_p.h"

#include "Foundation/executor.h"
#include "Foundation/oneshot.h"

#include <wlr-data-control-unstable-v1-client-protocol.h>

#include <QSocketNotifier>
#include <QString>

#include <wayland-client.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <optional>
#include <poll.h>
#include <pthread.h>
#include <csignal>
#include <unistd.h>
#include <vector>

namespace Platform::Clipboard {

namespace {

using Clock = std::chrono::steady_clock;

int millisecondsUntil(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? int(left) : 0;
}

// The bytes of one pipe until its writer closes it; nothing when a chunk takes longer than
// `perChunk` or the whole passes the cap.
std::optional<QByteArray> readAll(int fd, std::chrono::milliseconds perChunk, qint64 maxBytes)
{
    auto deadline = Clock::now() + perChunk;
    QByteArray data;
    char chunk[65536];
    for (;;) {
        pollfd waiting{fd, POLLIN, 0};
        const int ready = ::poll(&waiting, 1, millisecondsUntil(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return std::nullopt;
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            return data;
        if (data.size() + n > maxBytes)
            return std::nullopt;
        data.append(chunk, qsizetype(n));
        deadline = Clock::now() + perChunk;
    }
}

// Writes `data` to a reader that may be slow, each chunk within `perChunk`; a reader gone ends
// it. SIGPIPE is blocked on the clipboard's thread: a reader that closes early costs an EPIPE,
// whose pending signal is taken here, never the process.
void writeAll(int fd, const QByteArray& data, std::chrono::milliseconds perChunk)
{
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    qsizetype written = 0;
    while (written < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + written, size_t(data.size() - written));
        if (n > 0) {
            written += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EPIPE) {
            sigset_t pipe;
            sigemptyset(&pipe);
            sigaddset(&pipe, SIGPIPE);
            const timespec now{0, 0};
            ::sigtimedwait(&pipe, nullptr, &now);
            return;
        }
        if (n < 0 && errno != EAGAIN)
            return;
        pollfd waiting{fd, POLLOUT, 0};
        if (::poll(&waiting, 1, int(perChunk.count())) <= 0)
            return;
    }
}

// The text types of a selection, best first.
const std::vector<QByteArray>& textMimeTypes()
{
    static const std::vector<QByteArray> types{"text/plain;charset=utf-8", "UTF8_STRING", "text/plain", "STRING",
                                               "TEXT"};
    return types;
}

qint64 textLengthOf(const ClipboardItem& item)
{
    const QByteArray text = textOf(item);
    return text.isNull() ? 0 : QString::fromUtf8(text).size();
}

} // namespace

struct WaylandClipboard::Worker
{
    using Offers = DataControl::Offers<zwlr_data_control_offer_v1*>;
    using Offered = Offers::Selection;
    struct Source
    {
        Worker* worker = nullptr;
        zwlr_data_control_source_v1* proxy = nullptr;
        ClipboardItem item;
    };
    using Which = Offers::Which;
    static constexpr Which clipboard = Offers::clipboard;
    static constexpr Which primary = Offers::primary;

    Worker(std::shared_ptr<std::atomic<qint64>> count, std::shared_ptr<std::atomic<qint64>> ownTextLength,
           ClipboardLimits limits)
        : count(std::move(count))
        , ownTextLength(std::move(ownTextLength))
        , limits(limits)
    {
    }
    ~Worker() { disconnect(); }

    bool connect()
    {
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        display = wl_display_connect(nullptr);
        if (!display)
            return false;
        registry = wl_display_get_registry(display);
        wl_registry_add_listener(registry, &registryListener, this);
        if (wl_display_roundtrip(display) < 0 || !manager || !seat) {
            disconnect();
            return false;
        }
        device = zwlr_data_control_manager_v1_get_data_device(manager, seat);
        zwlr_data_control_device_v1_add_listener(device, &deviceListener, this);
        // The selections as they stand now are the start, not a change.
        if (wl_display_roundtrip(display) < 0 || !device) {
            disconnect();
            return false;
        }
        ready = true;
        notifier = std::make_unique<QSocketNotifier>(wl_display_get_fd(display), QSocketNotifier::Read);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, [this] { pump(); });
        return true;
    }

    void disconnect()
    {
        notifier.reset();
        for (Source* source : sources) {
            zwlr_data_control_source_v1_destroy(source->proxy);
            delete source;
        }
        sources.clear();
        own[clipboard] = own[primary] = nullptr;
        for (zwlr_data_control_offer_v1* offer : offers.takeAll())
            zwlr_data_control_offer_v1_destroy(offer);
        if (device)
            zwlr_data_control_device_v1_destroy(device);
        if (manager)
            zwlr_data_control_manager_v1_destroy(manager);
        if (seat)
            wl_seat_destroy(seat);
        if (registry)
            wl_registry_destroy(registry);
        if (display)
            wl_display_disconnect(display);
        device = nullptr;
        manager = nullptr;
        seat = nullptr;
        registry = nullptr;
        display = nullptr;
        ownTextLength->store(-1);
    }

    bool alive() const { return display && device && wl_display_get_error(display) == 0; }

    // Reads what the compositor sent without waiting, and runs it.
    void pump()
    {
        if (!display)
            return;
        while (wl_display_prepare_read(display) != 0)
            wl_display_dispatch_pending(display);
        wl_display_flush(display);
        pollfd waiting{wl_display_get_fd(display), POLLIN, 0};
        if (::poll(&waiting, 1, 0) > 0)
            wl_display_read_events(display);
        else
            wl_display_cancel_read(display);
        wl_display_dispatch_pending(display);
        wl_display_flush(display);
        if (wl_display_get_error(display) != 0)
            notifier.reset();
    }

    std::optional<QByteArray> receive(zwlr_data_control_offer_v1* offer, const QByteArray& type)
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return std::nullopt;
        zwlr_data_control_offer_v1_receive(offer, type.constData(), fds[1]);
        ::close(fds[1]);
        wl_display_flush(display);
        std::optional<QByteArray> data = readAll(fds[0], limits.perTargetTimeout, limits.maxBytesPerTarget);
        ::close(fds[0]);
        return data;
    }

    ClipboardItem snapshot(Which which, bool* complete = nullptr)
    {
        if (complete)
            *complete = alive();
        if (!alive())
            return {};
        if (own[which])
            return own[which]->item;
        ClipboardItem item;
        const Offered selection = offers.current(which);
        for (const QByteArray& type : selection.types) {
            if (isMetaTarget(type))
                continue;
            std::optional<QByteArray> data = receive(selection.offer, type);
            if (!data) {
                if (complete)
                    *complete = false;
                continue;
            }
            item.push_back({type, std::move(*data), {}, 8});
        }
        return item;
    }

    qint64 write(Which which, ClipboardItem item)
    {
        if (!alive())
            return count->load();
        const qint64 before = changes[which];
        Source* source = nullptr;
        if (!item.empty()) {
            source = new Source{this, zwlr_data_control_manager_v1_create_data_source(manager), std::move(item)};
            zwlr_data_control_source_v1_add_listener(source->proxy, &sourceListener, source);
            std::vector<QByteArray> offered;
            for (const ClipboardFlavor& flavor : source->item) {
                if (std::find(offered.begin(), offered.end(), flavor.target) != offered.end())
                    continue;
                offered.push_back(flavor.target);
                zwlr_data_control_source_v1_offer(source->proxy, flavor.target.constData());
            }
            sources.push_back(source);
        }
        if (which == primary)
            zwlr_data_control_device_v1_set_primary_selection(device, source ? source->proxy : nullptr);
        else
            zwlr_data_control_device_v1_set_selection(device, source ? source->proxy : nullptr);
        // Ours from the request on: the selection event it brings is our own change.
        setOwn(which, source);
        for (int round = 0; round < 3 && changes[which] == before && alive(); ++round)
            wl_display_roundtrip(display);
        return which == primary ? changes[primary] : count->load();
    }

    void setOwn(Which which, Source* source)
    {
        own[which] = source;
        if (which == clipboard) {
            ownTextLength->store(source ? textLengthOf(source->item) : -1);
            textFetches->store(0);
        }
    }

    std::optional<QByteArray> text(Which which)
    {
        if (own[which])
            return textOf(own[which]->item);
        const Offered selection = offers.current(which);
        for (const QByteArray& type : textMimeTypes()) {
            if (std::find(selection.types.begin(), selection.types.end(), type) == selection.types.end())
                continue;
            if (std::optional<QByteArray> data = receive(selection.offer, type))
                return data;
        }
        return std::nullopt;
    }

    std::optional<SelectionText> primaryText(const PrimarySelection::OwnerFilter& wanted)
    {
        if (!alive() || (!offers.current(primary).offer && !own[primary]))
            return std::nullopt;
        SelectionText read;
        read.owner.ownedByActiveClient = true;
        if (!wanted || !wanted(read.owner))
            return read;
        const qint64 before = changes[primary];
        if (std::optional<QByteArray> data = text(primary))
            read.text = QString::fromUtf8(*data);
        pump();
        // Text served by a later owner is not the wanted owner's.
        if (changes[primary] != before)
            read.text.reset();
        return read;
    }

    qint64 textLength(Clock::time_point deadline)
    {
        if (!alive())
            return 0;
        if (own[clipboard])
            return textLengthOf(own[clipboard]->item);
        const ClipboardLimits saved = limits;
        limits.perTargetTimeout = std::chrono::milliseconds(millisecondsUntil(deadline));
        const std::optional<QByteArray> data = text(clipboard);
        limits = saved;
        return data ? QString::fromUtf8(*data).size() : 0;
    }

    void selected(Which which, zwlr_data_control_offer_v1* offer)
    {
        if (const auto replaced = offers.select(which, offer))
            zwlr_data_control_offer_v1_destroy(*replaced);
        if (!ready)
            return;
        ++changes[which];
        if (which == clipboard)
            count->fetch_add(1);
    }

    void cancelled(Source* source)
    {
        for (int which : {clipboard, primary}) {
            if (own[which] == source)
                setOwn(Which(which), nullptr);
        }
        sources.erase(std::remove(sources.begin(), sources.end(), source), sources.end());
        zwlr_data_control_source_v1_destroy(source->proxy);
        delete source;
    }

    static void onGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version)
    {
        auto* self = static_cast<Worker*>(data);
        if (std::strcmp(interface, wl_seat_interface.name) == 0 && !self->seat)
            self->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
        else if (std::strcmp(interface, zwlr_data_control_manager_v1_interface.name) == 0 && !self->manager)
            self->manager = static_cast<zwlr_data_control_manager_v1*>(
                wl_registry_bind(registry, name, &zwlr_data_control_manager_v1_interface, std::min(version, 2U)));
    }
    static void onGlobalRemove(void*, wl_registry*, uint32_t) {}
    static void onDataOffer(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer)
    {
        auto* self = static_cast<Worker*>(data);
        self->offers.introduce(offer);
        zwlr_data_control_offer_v1_add_listener(offer, &offerListener, self);
    }
    static void onSelection(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer)
    {
        static_cast<Worker*>(data)->selected(clipboard, offer);
    }
    static void onPrimarySelection(void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer)
    {
        static_cast<Worker*>(data)->selected(primary, offer);
    }
    static void onFinished(void* data, zwlr_data_control_device_v1* device)
    {
        auto* self = static_cast<Worker*>(data);
        zwlr_data_control_device_v1_destroy(device);
        self->device = nullptr;
    }
    static void onOffer(void* data, zwlr_data_control_offer_v1* offer, const char* type)
    {
        auto* self = static_cast<Worker*>(data);
        self->offers.addType(offer, QByteArray(type));
    }
    static void onSend(void* data, zwlr_data_control_source_v1*, const char* type, int32_t fd)
    {
        auto* source = static_cast<Source*>(data);
        if (source == source->worker->own[clipboard] && isTextTarget(QByteArray(type)))
            source->worker->textFetches->fetch_add(1);
        for (const ClipboardFlavor& flavor : source->item) {
            if (flavor.target == type) {
                writeAll(fd, flavor.data, source->worker->limits.perTargetTimeout);
                break;
            }
        }
        ::close(fd);
    }
    static void onCancelled(void* data, zwlr_data_control_source_v1*)
    {
        auto* source = static_cast<Source*>(data);
        source->worker->cancelled(source);
    }

    static constexpr wl_registry_listener registryListener{&onGlobal, &onGlobalRemove};
    static constexpr zwlr_data_control_device_v1_listener deviceListener{&onDataOffer, &onSelection, &onFinished,
                                                                         &onPrimarySelection};
    static constexpr zwlr_data_control_offer_v1_listener offerListener{&onOffer};
    static constexpr zwlr_data_control_source_v1_listener sourceListener{&onSend, &onCancelled};

    std::shared_ptr<std::atomic<qint64>> count;
    std::shared_ptr<std::atomic<qint64>> ownTextLength;
    // Sends of our clipboard item's text since our last write.
    // Read on the caller's side too, after the worker is gone.
    const std::shared_ptr<std::atomic<qint64>> textFetches = std::make_shared<std::atomic<qint64>>(0);
    ClipboardLimits limits;
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_seat* seat = nullptr;
    zwlr_data_control_manager_v1* manager = nullptr;
    zwlr_data_control_device_v1* device = nullptr;
    std::unique_ptr<QSocketNotifier> notifier;
    bool ready = false;
    Offers offers;
    qint64 changes[2] = {0, 0};
    std::vector<Source*> sources;
    Source* own[2] = {nullptr, nullptr};
};

bool isDataControlOffered()
{
    // A session's globals stay as they are: the start's several choices ask the compositor once.
    static std::mutex lock;
    static std::optional<bool> known;
    const std::lock_guard guard(lock);
    if (known)
        return *known;
    wl_display* display = wl_display_connect(nullptr);
    if (!display)
        return false;
    bool offered = false;
    wl_registry* registry = wl_display_get_registry(display);
    static constexpr wl_registry_listener listener{
        [](void* data, wl_registry*, uint32_t, const char* interface, uint32_t) {
        if (std::strcmp(interface, zwlr_data_control_manager_v1_interface.name) == 0)
            *static_cast<bool*>(data) = true;
        },
        [](void*, wl_registry*, uint32_t) {}};
    wl_registry_add_listener(registry, &listener, &offered);
    wl_display_roundtrip(display);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    known = offered;
    return offered;
}

WaylandClipboard::WaylandClipboard(ClipboardLimits limits)
    : m_limits(limits)
    , m_count(std::make_shared<std::atomic<qint64>>(0))
    , m_ownTextLength(std::make_shared<std::atomic<qint64>>(-1))
    , m_connected(std::make_shared<std::atomic<bool>>(false))
    , m_worker(std::make_shared<Worker>(m_count, m_ownTextLength, limits))
    , m_textFetches(m_worker->textFetches)
    , m_thread(std::make_unique<fdn::EventLoopThread>(QStringLiteral("com.vorela.wayland-clipboard")))
{
    // Connecting waits on the compositor: never on the caller's thread.
    m_thread->executor().post([worker = m_worker, connected = m_connected] { connected->store(worker->connect()); });
}

WaylandClipboard::~WaylandClipboard()
{
    stop();
}

void WaylandClipboard::stop()
{
    if (m_stopped.exchange(true))
        return;
    m_thread->executor().post([worker = std::move(m_worker)]() mutable { worker.reset(); });
    m_thread->stop();
}

bool WaylandClipboard::isConnected() const
{
    return !m_stopped.load() && m_connected->load();
}

qint64 WaylandClipboard::changeCount() const
{
    return m_count->load();
}

std::optional<qint64> WaylandClipboard::ownTextFetches() const
{
    if (m_stopped.load())
        return std::nullopt;
    return m_textFetches->load();
}

template<typename T, typename F>
QCoro::Task<T> WaylandClipboard::onWorker(F job, T fallback)
{
    if (m_stopped.load())
        co_return fallback;
    co_return co_await detail::runOnWorker<T>(
        m_thread->executor(), m_worker, std::move(job), std::move(fallback),
        [](const Worker& worker) { return worker.alive(); }, [](Worker& worker) { worker.pump(); });
}

QCoro::Task<ClipboardItem> WaylandClipboard::snapshot()
{
    auto job = [](Worker& worker) { return worker.snapshot(Worker::clipboard); };
    co_return co_await onWorker<ClipboardItem>(std::move(job), ClipboardItem());
}

QCoro::Task<std::optional<ClipboardItem>> WaylandClipboard::completeSnapshot()
{
    auto job = [](Worker& worker) -> std::optional<ClipboardItem> {
        bool complete = false;
        ClipboardItem item = worker.snapshot(Worker::clipboard, &complete);
        if (!complete)
            return std::nullopt;
        return item;
    };
    co_return co_await onWorker<std::optional<ClipboardItem>>(std::move(job), std::optional<ClipboardItem>());
}

QCoro::Task<qint64> WaylandClipboard::write(ClipboardItem item)
{
    auto job = [item = std::move(item)](Worker& worker) mutable {
        return worker.write(Worker::clipboard, std::move(item));
    };
    const qint64 fallback = changeCount();
    co_return co_await onWorker<qint64>(std::move(job), fallback);
}

QCoro::Task<qint64> WaylandClipboard::writePrimary(ClipboardItem item)
{
    auto job = [item = std::move(item)](Worker& worker) mutable {
        return worker.write(Worker::primary, std::move(item));
    };
    co_return co_await onWorker<qint64>(std::move(job), qint64(0));
}

QCoro::Task<qint64> WaylandClipboard::textLength()
{
    const auto deadline = Clock::now() + m_limits.textLengthTimeout;
    auto job = [deadline](Worker& worker) { return worker.textLength(deadline); };
    co_return co_await onWorker<qint64>(std::move(job), qint64(0));
}

qint64 WaylandClipboard::textLengthNow()
{
    const qint64 own = m_ownTextLength->load();
    if (own >= 0)
        return own;
    if (m_stopped.load() || !m_connected->load())
        return 0;
    const auto deadline = Clock::now() + m_limits.textLengthTimeout;
    fdn::OneShot<qint64> result;
    m_thread->executor().post([worker = m_worker, deadline, result] {
        worker->pump();
        result.resolve(worker->alive() ? worker->textLength(deadline) : 0);
    });
    // The worker gives up at the same deadline; the margin only covers handing the answer over.
    return result.waitBlocking(m_limits.textLengthTimeout + std::chrono::milliseconds(5)).value_or(0);
}

QCoro::Task<std::optional<SelectionText>> WaylandClipboard::readPrimaryText(PrimarySelection::OwnerFilter wanted)
{
    auto job = [wanted = std::move(wanted)](Worker& worker) { return worker.primaryText(wanted); };
    co_return co_await onWorker<std::optional<SelectionText>>(std::move(job), std::optional<SelectionText>());
}

QCoro::Task<std::optional<SelectionText>> WaylandPrimarySelection::read(OwnerFilter wanted)
{
    co_return co_await m_selection.readPrimaryText(std::move(wanted));
}

} // namespace Platform::Clipboard
