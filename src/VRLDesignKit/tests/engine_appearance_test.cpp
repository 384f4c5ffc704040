#include "VRLDesignKit/appearance.h"
#include "VRLDesignKit/engine_appearance.h"

#include <QGuiApplication>
#include <QPalette>
#include <QQmlEngine>
#include <gtest/gtest.h>

#include <memory>

using namespace VRLDesignKit;

TEST(EngineAppearance, AnEngineFollowsTheAppearanceItWasGiven)
{
    QQmlEngine engine;
    Appearance given;
    setEngineAppearance(engine, given);
    EXPECT_EQ(&engineAppearance(engine), &given);

    Appearance replacement;
    setEngineAppearance(engine, replacement);
    EXPECT_EQ(&engineAppearance(engine), &replacement);
}

TEST(EngineAppearance, EnginesGivenNothingEachOwnAnAppearanceThatFollowsNothing)
{
    QQmlEngine first;
    QQmlEngine second;
    Appearance& firstOwn = engineAppearance(first);
    EXPECT_EQ(&engineAppearance(first), &firstOwn);
    EXPECT_NE(&engineAppearance(second), &firstOwn);
    EXPECT_FALSE(firstOwn.isDark());
    EXPECT_EQ(firstOwn.forcedDark(), std::nullopt);

    firstOwn.setForcedDark(true);
    EXPECT_FALSE(engineAppearance(second).isDark());
}

TEST(EngineAppearance, AGoneAppearanceGivesWayToTheEnginesOwn)
{
    QQmlEngine engine;
    auto given = std::make_unique<Appearance>();
    given->setForcedDark(true);
    setEngineAppearance(engine, *given);
    given.reset();
    EXPECT_FALSE(engineAppearance(engine).isDark());
}

TEST(EngineAppearance, TheSystemAppearanceFollowsTheApplicationPalette)
{
    const QPalette before = QGuiApplication::palette();
    QObject owner;
    Appearance& system = *Appearance::makeSystem(&owner);
    QPalette dark = before;
    dark.setColor(QPalette::Window, QColor(20, 20, 20));
    QGuiApplication::setPalette(dark);
    QCoreApplication::processEvents();
    const bool darkened = system.isDark();
    QGuiApplication::setPalette(before);
    QCoreApplication::processEvents();
    // A desktop portal, where the session bus has one with a preference, decides instead.
    if (const std::optional<bool> desktop = system.desktop().prefersDark) {
        EXPECT_EQ(darkened, *desktop);
        EXPECT_EQ(system.isDark(), *desktop);
    } else {
        EXPECT_TRUE(darkened);
        EXPECT_FALSE(system.isDark());
    }
}
