#pragma once
// Glows of several radii, spreads and corners on white: drawn by the shader under OpenGL (the
// visual test keeps that as its reference) and painted under the software scene graph, which
// must come out the same.

inline constexpr const char* glowScene = R"(
    import QtQuick
    import Vorela.DesignKit
    Rectangle {
        width: 240; height: 90; color: "white"
        VRLGlow { x: 25; y: 25; width: 40; height: 40; glowRadius: 10; color: Qt.rgba(0, 0, 0, 0.5) }
        VRLGlow { x: 100; y: 30; width: 50; height: 30; glowRadius: 8; spread: 0.5; cornerRadius: 20; color: "#3060c0" }
        VRLGlow { x: 180; y: 30; width: 40; height: 30; glowRadius: 4.5; cornerRadius: 12.5; color: Qt.rgba(0, 0, 0, 0.16) }
    }
)";
