#pragma once
// The appearance a QML engine's design kit singletons (VRLColor, VRLGradient, VRLAppearance)
// follow. Each engine has its own: the one given to it, else one the engine owns that follows
// nothing (light), so an engine nobody set up never depends on the desktop. Main thread only.

class QQmlEngine;

namespace VRLDesignKit {

class Appearance;

// Before the engine's first use of the singletons: they read the appearance once, when made.
// The appearance must outlive the engine or be given again; a destroyed one gives way to the
// engine's own.
void setEngineAppearance(QQmlEngine& engine, Appearance& appearance);

Appearance& engineAppearance(QQmlEngine& engine);

} // namespace VRLDesignKit
