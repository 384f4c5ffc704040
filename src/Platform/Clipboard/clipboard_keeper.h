// The clipboard keeper: on X the clipboard's content lives in its owner's connection, so what a
// restore gives back to the user would die with us. A restore therefore also starts
// `<this executable> --clipboard-keeper`, a small process in a session of its own that takes
// the selection over from our write (at that write's own time, so never over a later copy) and
// serves it until another client owns the clipboard or the display closes. One keeper at a
// time: a newer restore ends the older keepers.
#pragma once

#include "Platform/Clipboard/clipboard.h"

#include "Foundation/log.h"

#include <QByteArray>

#include <optional>

namespace Platform::Clipboard {

inline constexpr char clipboardKeeperArgument[] = "--clipboard-keeper";

// With `--clipboard-keeper` as the first argument runs the keeper and returns its exit status;
// otherwise makes this executable the keeper's program (restores from now on start it) and
// returns nothing. For main(), before anything else.
std::optional<int> runClipboardKeeperIfRequested(int argc, char** argv);

// The program restores start as keeper (with `--clipboard-keeper`); empty: restores keep no
// keeper, which is where every process starts.
void setClipboardKeeperProgram(const QByteArray& program);
// Whether restores start a keeper.
bool hasClipboardKeeperProgram();

// Where a keeper's start and what came of it are told (any thread).
const fdn::Logger& keeperLogger();

// What a restore hands its keeper (on the keeper's standard input, never its arguments or
// environment: the item may be a secret).
struct KeeperHandOver
{
    ClipboardItem item;
    // The restoring client's selection window: while it still owns the selection, its keeper
    // may take over even without the write's time.
    quint32 window = 0;
    // A guard's: the owner of the user's item when it was read, before our copy changed the
    // clipboard. Should we end before our restore, the guard gives the item back unless that
    // owner still has the clipboard. 0: a restore's keeper.
    quint32 userOwner = 0;

    bool operator==(const KeeperHandOver&) const = default;
};

QByteArray encodeKeeperHandOver(const KeeperHandOver& handOver);
// Nothing for anything but a whole encoding.
std::optional<KeeperHandOver> decodeKeeperHandOver(const QByteArray& bytes);

// A keeper started for one restore, waiting for the time of the restore's write.
class KeeperLaunch
{
public:
    // Starts the keeper program with `handOver`; nothing when no program is set or it could
    // not be started.
    static std::optional<KeeperLaunch> start(const KeeperHandOver& handOver);

    KeeperLaunch(KeeperLaunch&& other) noexcept;
    KeeperLaunch& operator=(KeeperLaunch&&) = delete;
    // Without a commit the keeper takes over only a selection nobody owns (we died mid-write).
    ~KeeperLaunch();

    // Our write took the selection at `since`: the keeper takes it over from there, and every
    // older keeper ends.
    void commit(quint32 since);
    // A guard's end while we live: nothing to give back.
    void dismiss();

private:
    KeeperLaunch(int pid, int sinceFd) : m_pid(pid), m_sinceFd(sinceFd) {}

    int m_pid = -1;
    int m_sinceFd = -1;
};

} // namespace Platform::Clipboard
