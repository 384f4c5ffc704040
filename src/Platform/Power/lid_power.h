#pragma once
// The computer's lid as the power services tell it: whether there is one, whether it is closed
// (UPower) and whether closing it puts the machine to sleep (logind's lid switch action in force).
// Main thread.

#include "Foundation/value.h"

#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

namespace Platform {

struct LidPowerState
{
    // UPower has an owner on the system bus and answered; without it nothing below is known.
    bool powerServiceAvailable = false;
    std::optional<bool> lidIsPresent;
    std::optional<bool> lidIsClosed;
    // None while logind does not answer or names no action for the present case.
    std::optional<bool> lidCausesSleep;

    friend bool operator==(const LidPowerState&, const LidPowerState&) = default;
};

class LidPower
{
public:
    virtual ~LidPower() = default;
    // The last answers seen; never waits for the bus.
    virtual LidPowerState state() const = 0;
    // `handler` runs on the main thread after every change of `state()`, until the subscription ends.
    [[nodiscard]] virtual fdn::Subscription observeChanges(std::function<void()> handler) = 0;
};

// From logind's manager properties: the action of HandleLidSwitchDocked when docked, else of
// HandleLidSwitchExternalPower on outside power (an empty one falls back), else of
// HandleLidSwitch; true when it suspends, hibernates or powers off. None when that action is
// missing or not a text.
std::optional<bool> lidSwitchCausesSleep(const QVariantMap& logindManagerProperties);

// UPower's and logind's answers on the system bus, kept current from their signals; nothing is
// known until the first answers come. Main thread.
std::unique_ptr<LidPower> makeBusLidPower();
// The process's one, made on first use; lives for the process.
std::shared_ptr<LidPower> systemLidPower();

} // namespace Platform
