#pragma once
// One link of the shortcut handler chain, and the walk down the chain.

#include "Shortcuts/shortcut_context.h"

#include "Foundation/task.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace fdn {
class Clock;
}

namespace vorela {

// Main thread. Linked through `next`; each link holds the one after it.
class ShortcutHandler : public std::enable_shared_from_this<ShortcutHandler>
{
public:
    virtual ~ShortcutHandler() = default;

    const std::shared_ptr<ShortcutHandler>& next() const { return m_next; }
    void setNext(std::shared_ptr<ShortcutHandler> next) { m_next = std::move(next); }

    // Synchronous and cheap: reads only what the handler keeps at hand.
    virtual bool canHandle(const ShortcutContext& context) = 0;
    virtual QCoro::Task<ShortcutDispatchResolution> handle(ShortcutContext context) = 0;
    // A shortcut event that another link (or none) takes: a press of this link's that waits for
    // its release may end here. Nothing by default.
    virtual void noticeOtherShortcut(const ShortcutContext& context) { Q_UNUSED(context); }

    // Offers the context to this handler and then to each following one; the first that takes
    // it answers, whatever its outcome. None when no handler took it.
    QCoro::Task<std::optional<ShortcutDispatchResolution>> dispatch(ShortcutContext context);

    // How long after the end of a short press its tap may still come (its detector sends it right
    // after the end; a hold ends without one).
    static constexpr std::chrono::milliseconds tapAfterReleaseWait{150};

protected:
    // A press a link prepared work for, until its release decides.
    struct PreparedPress
    {
        QString id;
        QDateTime detectedAt;
        std::optional<std::uint64_t> eventTimestampNs;

        static PreparedPress of(const ShortcutContext& context);
        // The same press: one shortcut, one detection.
        bool is(const ShortcutContext& context) const;
        // Whether `other`, the press of another key, came while this one was down. Presses that
        // arrive together (a desktop that hands over a chord's keys only once it was released)
        // are told apart by their key events' own times; without them, by arrival.
        bool cutInBy(const ShortcutContext& other) const;
    };

    // What a press prepared for its tap does once the tap has not come within `tapAfterReleaseWait`
    // of its end; nothing if this link is gone by then. Cancel the task when the tap comes.
    fdn::AnyTask unlessTappedSoon(fdn::Clock& clock, std::function<void(ShortcutHandler&)> drop);

private:
    std::shared_ptr<ShortcutHandler> m_next;
};

} // namespace vorela
