#pragma once

// How the X11 clipboard reads another owner's answers: the TARGETS list and a property's value,
// whole or in INCR chunks. Internal to the module, shared with its fuzz target.

#include <QByteArray>
#include <QtGlobal>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace Platform::Clipboard {

// An atom's number; 0 is None.
using Atom = quint32;

struct Fetched
{
    QByteArray data;
    Atom type = 0;
    int format = 8;
};

// One read of our receiving property.
struct PropertyReply
{
    Atom type = 0;
    int format = 0;
    quint32 bytesAfter = 0;
    QByteArray value;
};

// Whether two resources are the same X client's: the server gives each client a range of ids
// of its own, the bits outside `idMask`.
inline bool sameClient(quint32 resource, quint32 other, quint32 idMask)
{
    return resource != 0 && other != 0 && (resource & ~idMask) == (other & ~idMask);
}

// The targets of a TARGETS answer (format 32), in its order: None and repeats left out.
inline std::vector<Atom> offeredTargets(const QByteArray& data)
{
    std::vector<Atom> offered(size_t(data.size()) / 4);
    // An empty list has no storage to copy into, and memcpy takes no null pointer even for nothing.
    if (!offered.empty())
        std::memcpy(offered.data(), data.constData(), offered.size() * 4);
    std::vector<Atom> seen;
    for (Atom target : offered) {
        if (target == 0 || std::find(seen.begin(), seen.end(), target) != seen.end())
            continue;
        seen.push_back(target);
    }
    return seen;
}

// The value the owner put in our property, never a null array; nothing when a read failed, a
// chunk did not come, or the value is over `cap` bytes. `read()` reads the property whole and
// deletes it (nothing when it cannot be read), `nextChunk()` waits for the property's next value
// of an INCR transfer (false at the time-out), and `dropOver()` deletes a value too large to read
// whole.
template<typename Read, typename NextChunk, typename DropOver>
std::optional<Fetched> receiveProperty(Atom incr, qint64 cap, Read&& read, NextChunk&& nextChunk, DropOver&& dropOver)
{
    // Reads the property whole (or learns it is over the cap).
    auto take = [&](Fetched& into, bool& over) -> std::optional<quint32> {
        const std::optional<PropertyReply> reply = read();
        if (!reply)
            return std::nullopt;
        const int length = int(reply->value.size());
        over = reply->bytesAfter > 0 || into.data.size() + length > cap;
        if (over) {
            dropOver();
            return reply->type;
        }
        into.type = reply->type;
        into.format = reply->format ? reply->format : 8;
        into.data.append(reply->value.constData(), length);
        return length;
    };

    Fetched first;
    bool over = false;
    const std::optional<quint32> firstRead = take(first, over);
    if (!firstRead || over)
        return std::nullopt;
    if (first.type != incr) {
        if (first.data.isNull())
            first.data = QByteArray("");
        return first;
    }

    // INCR: every new value of the property is the next chunk; an empty one ends it.
    Fetched whole;
    whole.data = QByteArray("");
    for (;;) {
        if (!nextChunk())
            return std::nullopt;
        Fetched part;
        const std::optional<quint32> length = take(part, over);
        if (!length || over)
            return std::nullopt;
        if (*length == 0)
            return whole;
        whole.type = part.type;
        whole.format = part.format;
        whole.data.append(part.data);
        if (whole.data.size() > cap)
            return std::nullopt;
    }
}

} // namespace Platform::Clipboard
