// What the consumers of an application tree session want kept current: interests (groups of
// attributes of a mirrored element, or the root's children), the attributes each group reads,
// the groups a notification makes stale, and the per-session registry of declarations whose
// union alone decides what the session reads.
#pragma once

#include "AccessibilityKit/ax_notification.h"
#include "AccessibilityKit/ax_values.h"

#include <QHash>
#include <QList>
#include <QUuid>

#include <optional>
#include <utility>

namespace AccessibilityKit {

// A set of bits; bits outside the named members are kept but request nothing.
struct AXInterest
{
    quint8 rawValue = 0;

    constexpr AXInterest() = default;
    constexpr explicit AXInterest(quint8 raw) : rawValue(raw) {}
    constexpr AXInterest(std::initializer_list<AXInterest> members)
    {
        for (const AXInterest member : members)
            rawValue |= member.rawValue;
    }

    static const AXInterest role;
    static const AXInterest selection;
    static const AXInterest value;
    static const AXInterest geometry;
    static const AXInterest children;
    static const AXInterest all;

    constexpr bool operator==(const AXInterest&) const = default;
    constexpr AXInterest operator|(AXInterest other) const { return AXInterest(quint8(rawValue | other.rawValue)); }
    constexpr AXInterest operator&(AXInterest other) const { return AXInterest(quint8(rawValue & other.rawValue)); }
    constexpr AXInterest operator^(AXInterest other) const { return AXInterest(quint8(rawValue ^ other.rawValue)); }
    constexpr AXInterest operator-(AXInterest other) const { return AXInterest(quint8(rawValue & ~other.rawValue)); }
    constexpr AXInterest& operator|=(AXInterest other) { return *this = *this | other; }
    constexpr AXInterest& operator&=(AXInterest other) { return *this = *this & other; }
    constexpr AXInterest& operator^=(AXInterest other) { return *this = *this ^ other; }
    constexpr AXInterest& operator-=(AXInterest other) { return *this = *this - other; }

    constexpr bool isEmpty() const { return rawValue == 0; }
    constexpr bool contains(AXInterest other) const { return (other - *this).isEmpty(); }
    constexpr bool isSubset(AXInterest of) const { return (*this - of).isEmpty(); }
    constexpr bool isDisjoint(AXInterest other) const { return (*this & other).isEmpty(); }
    // Whether a bit was new, and the member after insertion.
    std::pair<bool, AXInterest> insert(AXInterest member);
    // The bits that were present, or nothing when none was.
    std::optional<AXInterest> remove(AXInterest member);

    // The reads that fill this interest's fields. A value read always also reads role and
    // subrole: whether the text may be kept depends on them.
    QList<AXAttributeRequest> attributeRequests() const;
    static QList<AXAttributeRequest> identificationRequests();
    // The fields a notification of `kind` makes stale; empty for the kinds a session answers
    // by re-rooting, discarding or pausing.
    static AXInterest dirtied(AXNotificationKind kind);
};

inline constexpr AXInterest AXInterest::role{quint8(0x01)};
inline constexpr AXInterest AXInterest::selection{quint8(0x02)};
inline constexpr AXInterest AXInterest::value{quint8(0x04)};
inline constexpr AXInterest AXInterest::geometry{quint8(0x08)};
inline constexpr AXInterest AXInterest::children{quint8(0x10)};
inline constexpr AXInterest AXInterest::all{quint8(0x1F)};

inline size_t qHash(AXInterest interest, size_t seed = 0)
{
    return ::qHash(uint(interest.rawValue), seed);
}

struct AXInterestToken
{
    QUuid id;
    bool operator==(const AXInterestToken&) const = default;
};

inline size_t qHash(const AXInterestToken& token, size_t seed = 0)
{
    return qHash(token.id, seed);
}

// One session's declarations. Main thread only.
class AXInterestRegistry
{
public:
    AXInterestToken registerInterest(AXInterest interest);
    // An unknown or already released token changes nothing.
    void release(const AXInterestToken& token);
    // Forgets every declaration.
    void clear();
    AXInterest unionOfInterests() const { return m_cachedUnion; }
    void recomputeUnion();
    const QHash<AXInterestToken, AXInterest>& declarations() const { return m_declarations; }

private:
    QHash<AXInterestToken, AXInterest> m_declarations;
    AXInterest m_cachedUnion;
};

} // namespace AccessibilityKit
