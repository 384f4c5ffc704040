#pragma once
// The clock of the items a QML engine makes (they have no constructor to be handed one): the one
// given to the engine, else the default clock (the system clock). Main thread only.

#include "Foundation/clock.h"

class QObject;
class QQmlEngine;

namespace VRLDesignKit {

// Before the engine makes the items; the clock must outlive them.
void setEngineClock(QQmlEngine& engine, fdn::Clock& clock);

// The clock given to the engine that made `object`; the default clock when there is none, or when
// the engine is not known yet (before the object's classBegin).
fdn::Clock& engineClock(const QObject* object);

} // namespace VRLDesignKit
