#include "ShortcutsKit/shortcut_delivery_arbiter.h"

#include <gtest/gtest.h>

namespace ShortcutsKit {
namespace {

const QDateTime kStart = QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC);
QDateTime at(double seconds)
{
    return kStart.addMSecs(qint64(seconds * 1000));
}

constexpr auto tap = ShortcutDeliverySource::eventTap;
constexpr auto carbon = ShortcutDeliverySource::carbonHotKey;

TEST(ShortcutDeliveryArbiter, SequencesOfDeliveries)
{
    struct Delivery
    {
        const char* shortcut;
        bool isKeyUp;
        ShortcutDeliverySource source;
        double time;
        bool admitted;
    };
    struct Case
    {
        const char* name;
        std::vector<Delivery> deliveries;
    };
    const Case cases[] = {
        {"other path within the window is a duplicate, after it is not",
         {{"s", false, tap, 0, true}, {"s", false, carbon, 0.03, false}, {"s", false, carbon, 0.06, true}}},
        {"the window's end is still a duplicate", {{"s", false, tap, 0, true}, {"s", false, carbon, 0.05, false}}},
        {"same path always passes", {{"s", false, tap, 0, true}, {"s", false, tap, 0.01, true}}},
        {"directions are judged separately", {{"s", false, tap, 0, true}, {"s", true, carbon, 0.02, true}}},
        {"shortcuts are judged separately", {{"s", false, tap, 0, true}, {"t", false, carbon, 0.02, true}}},
        {"a rejection does not move the admission time",
         {{"s", false, tap, 0, true}, {"s", false, carbon, 0.04, false}, {"s", false, carbon, 0.07, true}}},
        {"a same-path repeat moves the admission time forward",
         {{"s", false, tap, 0, true}, {"s", false, tap, 0.04, true}, {"s", false, carbon, 0.08, false}}},
        {"an admission later than now never rejects", {{"s", false, tap, 1, true}, {"s", false, carbon, 0.99, true}}},
    };
    for (const Case& c : cases) {
        ShortcutDeliveryArbiter arbiter(0.05);
        for (const Delivery& d : c.deliveries)
            EXPECT_EQ(arbiter.admit(d.shortcut, d.isKeyUp, d.source, at(d.time)), d.admitted)
                << c.name << " at " << d.time;
    }
}

TEST(ShortcutDeliveryArbiter, PrunesOldAdmissionsOnlyPastThirtyTwo)
{
    ShortcutDeliveryArbiter arbiter(0.05);
    // Stamped later than the others (the clock moved backwards afterwards): survives pruning.
    arbiter.admit(QStringLiteral("future"), false, tap, at(10));
    for (int i = 0; i < 33; ++i)
        arbiter.admit(QString::number(i), false, tap, at(0));
    EXPECT_EQ(arbiter.admissionCount(), 34);

    arbiter.admit(QStringLiteral("late"), false, tap, at(1));
    EXPECT_EQ(arbiter.admissionCount(), 2);
    EXPECT_FALSE(arbiter.admit(QStringLiteral("late"), false, carbon, at(1.02)));
    EXPECT_TRUE(arbiter.admit(QStringLiteral("future"), false, carbon, at(1.02)));
}

TEST(ShortcutDeliveryArbiter, ClearForgetsAdmissions)
{
    ShortcutDeliveryArbiter arbiter(0.05);
    arbiter.admit(QStringLiteral("s"), false, tap, at(0));
    arbiter.clear();
    EXPECT_TRUE(arbiter.admit(QStringLiteral("s"), false, carbon, at(0.01)));
}

TEST(ShortcutDeliveryArbiter, UnusableTimesNeverReject)
{
    ShortcutDeliveryArbiter arbiter(0.05);
    arbiter.admit(QStringLiteral("s"), false, tap, QDateTime());
    EXPECT_TRUE(arbiter.admit(QStringLiteral("s"), false, carbon, at(0)));
}

} // namespace
} // namespace ShortcutsKit
