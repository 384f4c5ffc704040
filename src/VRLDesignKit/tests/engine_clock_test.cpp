#include "VRLDesignKit/engine_clock.h"

#include "Foundation/fake_clock.h"
#include "Foundation/testing/run.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

using namespace VRLDesignKit;
using namespace std::chrono_literals;

namespace {

// A spinning gradient's model as QML makes it: a quarter turn at once, the next a second later.
std::unique_ptr<QObject> makeSpinningModel(QQmlEngine& engine)
{
    QQmlComponent component(&engine);
    component.setData("import Vorela.DesignKit\n"
                      "VRLSpinningGradientModel { spinning: true; shown: true; duration: 4 }",
                      QUrl(QStringLiteral("qrc:/engine-clock-test/Model.qml")));
    std::unique_ptr<QObject> model(component.create());
    EXPECT_TRUE(model) << component.errorString().toStdString();
    return model;
}

} // namespace

TEST(EngineClock, WhatTheEngineMakesRunsOnTheClockItWasGiven)
{
    fdn::FakeClock clock;
    QQmlEngine engine;
    setEngineClock(engine, clock);
    std::unique_ptr<QObject> model = makeSpinningModel(engine);
    ASSERT_TRUE(model);
    EXPECT_EQ(&engineClock(model.get()), &clock);
    EXPECT_EQ(model->property("rotation").toDouble(), 90);

    fdn::testing::runUntilIdle(clock);
    clock.advance(999ms);
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(model->property("rotation").toDouble(), 90);
    clock.advance(1ms);
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(model->property("rotation").toDouble(), 180);
    model.reset();
    fdn::testing::runUntilIdle(clock);
}

TEST(EngineClock, WithoutOneItIsTheDefaultClock)
{
    fdn::FakeClock unused;
    QQmlEngine engine;
    std::unique_ptr<QObject> model = makeSpinningModel(engine);
    ASSERT_TRUE(model);
    EXPECT_EQ(&engineClock(model.get()), &fdn::defaultClock());
    fdn::testing::runUntilIdle(unused);
    unused.advance(1s);
    fdn::testing::runUntilIdle(unused);
    EXPECT_EQ(model->property("rotation").toDouble(), 90) << "a fake clock nobody gave moves nothing";

    const QObject plain;
    EXPECT_EQ(&engineClock(&plain), &fdn::defaultClock()) << "not made by an engine";
    EXPECT_EQ(&engineClock(nullptr), &fdn::defaultClock());
}

TEST(EngineClock, TheLastClockGivenIsTheOne)
{
    fdn::FakeClock first;
    fdn::FakeClock second;
    QQmlEngine engine;
    setEngineClock(engine, first);
    setEngineClock(engine, second);
    std::unique_ptr<QObject> model = makeSpinningModel(engine);
    ASSERT_TRUE(model);
    EXPECT_EQ(&engineClock(model.get()), &second);
    model.reset();
    fdn::testing::runUntilIdle(second);
}
