// Settling a session's edit-capture route before arming: the stored snapshot or the flags, and
// the pipeline of the other route shut down first without reporting outcomes.
#include "Dictation/Contracts/EditCapture/testing/fake_edit_capture.h"

#include <gtest/gtest.h>

namespace vorela {
namespace {

using Route = EditCaptureRoute;

TEST(EditCaptureRouteTest, SettlingForArmingTakesTheSnapshotAndSwitchesWithCare)
{
    const EditCaptureRouteSnapshot v2{Route::v2, true, 45};
    const EditCaptureRouteSnapshot legacy{Route::legacy, false, 60};
    struct Case
    {
        const char* name;
        std::optional<Route> active;
        std::optional<EditCaptureRouteSnapshot> stored;
        EditCaptureRouteSnapshot flags;
        EditCaptureRouteSnapshot expected;
        std::vector<QString> shutdowns;
        bool setsActive;
    };
    const Case cases[] = {
        {"nothing active, stored v2", std::nullopt, v2, legacy, v2, {}, true},
        {"legacy active, stored v2", Route::legacy, v2, legacy, v2, {"legacy.disarmAllSilently"}, true},
        {"v2 active, flags legacy", Route::v2, std::nullopt, legacy, legacy, {"v2.supersedeUnresolvedArms"}, true},
        {"v2 active, stored v2", Route::v2, v2, legacy, v2, {}, false},
        {"legacy active, flags legacy", Route::legacy, std::nullopt, legacy, legacy, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeEditCaptureService service;
        const SessionID session = SessionID::make();
        service.active = c.active;
        service.flagsRoute = c.flags;
        if (c.stored)
            service.routesBySession[session.rawValue] = *c.stored;

        EXPECT_EQ(settleRouteForArming(service, session), c.expected);
        EXPECT_EQ(service.active, c.expected.route);
        EXPECT_TRUE(service.routesBySession.empty()) << "the snapshot is taken out, the flags' is not stored";
        std::vector<QString> shutdowns;
        for (const QString& operation : service.operations) {
            if (operation.startsWith(QLatin1String("legacy.")) || operation.startsWith(QLatin1String("v2.")))
                shutdowns.push_back(operation);
        }
        EXPECT_EQ(shutdowns, c.shutdowns);
        const bool setsActive = std::count(service.operations.begin(), service.operations.end(),
                                           QStringLiteral("setActiveRoute"))
            > 0;
        EXPECT_EQ(setsActive, c.setsActive);
        if (!c.shutdowns.empty()) {
            EXPECT_EQ(service.operations.back(), QStringLiteral("setActiveRoute")) << "shut down before the switch";
        }
    }
}

TEST(EditCaptureRouteTest, InvalidationReasonsKeepTheirStoredText)
{
    EXPECT_EQ(fdn::rawValue(EditCaptureInvalidationReason::stopPreemptedAfterInsertion),
              QStringLiteral("stop_preempted_after_insertion"));
    EXPECT_EQ(fdn::rawValue(EditCaptureInvalidationReason::unresolvedInsertionOwnership),
              QStringLiteral("unresolved_insertion_ownership"));
}

} // namespace
} // namespace vorela
