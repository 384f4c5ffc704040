// The pill on Qt's offscreen platform with two screens side by side (a "configfile"): the pill
// goes to the pointer's screen, and its placement names that screen's own object.
#include "Dictation/Pill/dictation_pill_service.h"
#include "AppUI/testing/panel_forms.h"
#include "Dictation/Pill/testing/pill_service_doubles.h"

#include "Settings/dictation_user_settings.h"
#include "ShortcutsKit/testing/key_labels.h"

#include "Foundation/testing/run.h"
#include "Platform/Pointer/fake_pointer_monitor.h"

#include <QApplication>
#include <QFile>
#include <QScreen>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace vorela {
namespace {

using namespace std::chrono_literals;

QList<PillScreen> qtScreens()
{
    QList<PillScreen> screens;
    quint32 id = 0;
    for (QScreen* screen : QGuiApplication::screens())
        screens.push_back(PillScreen{screen, {screen->geometry(), screen->availableGeometry()}, ++id});
    return screens;
}

TEST(DictationPillTwoScreens, ThePillGoesToThePointersScreenAndNamesIt)
{
    ASSERT_EQ(QGuiApplication::screens().size(), 2) << "the two-screen configfile was not read";
    fdn::FakeClock clock;
    Platform::Pointer::FakePointerMonitor pointer;
    auto dictation = std::make_shared<testing::FakePillDictation>();
    auto desktop = std::make_shared<testing::FakePillDesktop>();
    desktop->setScreens(qtScreens());
    const QRect second = QGuiApplication::screens()[1]->geometry();
    desktop->pointer = second.center();
    auto settings = std::make_shared<DictationUserSettings>();
    fdn::testing::runTask(settings->pillMode->set(DictationFlow::DictationPillMode::showAlways), clock);
    DictationPillServices services;
    services.dictation = dictation;
    services.dictationSettings = [settings] { return settings; };
    services.keyLabels = ShortcutsKit::testing::usKeyLabels();
    services.desktop = desktop;
    services.system = std::make_shared<testing::RecordingPillActions>();
    services.makePillPanel = [&] {
        return std::make_unique<DictationFlow::DictationPillPanel>(pointer, AppUI::testing::x11PanelForms(), clock);
    };
    services.makeWarningPanel = [] {
        return std::make_unique<DictationFlow::DictationMicrophoneWarningPanel>(AppUI::testing::x11PanelForms());
    };
    services.clock = &clock;
    auto service = DictationPillService::create(std::move(services));
    service->startObserving();
    fdn::testing::runUntilIdle(clock);
    clock.advance(200ms);
    fdn::testing::runUntilIdle(clock);

    ASSERT_TRUE(service->isPanelVisible());
    const QRectF frame(service->panel().frameOrigin(), QSizeF(service->panel().size()));
    EXPECT_DOUBLE_EQ(frame.center().x(), QRectF(second).center().x());
    EXPECT_DOUBLE_EQ(frame.bottom(), QRectF(second).bottom() - DictationPillService::defaultBottomGap);
    const auto placement = service->currentPlacement();
    ASSERT_TRUE(placement);
    EXPECT_EQ(placement->screen.screen, QGuiApplication::screens()[1]);

    service->stopObserving();
    fdn::testing::runUntilIdle(clock);
}

} // namespace
} // namespace vorela

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("screens.json"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return 2;
    file.write(R"({"screens": [
        {"name": "left", "x": 0, "y": 0, "width": 1920, "height": 1080, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1},
        {"name": "right", "x": 1920, "y": 0, "width": 1280, "height": 1024, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}
    ]})");
    file.close();
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + path).toLocal8Bit());
    qputenv("QT_QUICK_BACKEND", "software");
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
