// The bounds of a selection and of its field on a Wayland desktop, in the screen's coordinates:
// a GTK 3 and a Qt 6 window placed away from the screen's corner (beside another window) answer
// the accessibility bus relative to their window, and the bus adds the window's place that the
// compositor tells (KDE, sway). Checked against a capture of the screen: the selection's colour
// shows at the centre of the bounds.
#include "Platform/Accessibility/atspi_accessibility_bus.h"
#include "Platform/Portal/testing/desktop_portal_start.h"
#include "Platform/Portal/testing/portal_screenshot.h"
#include "atspi_test_client.h"
#include "text_target.h"

#include "Foundation/task.h"
#include "Foundation/testing/run.h"

#include <QGuiApplication>
#include <QImage>
#include <QScreen>

#include <gtest/gtest.h>

namespace Platform::Accessibility::testing {
namespace {

using namespace std::chrono_literals;

struct Toolkit
{
    const char* name;
    const char* program;
    QStringList extra;
};

// Both toolkits draw a selection in a saturated blue (Adwaita, Fusion) on a light field; a GTK
// entry draws none unless focused by a click, so its text view is the GTK case.
bool selectionBlue(QColor colour)
{
    return colour.blue() > 150 && colour.blue() > colour.red() + 60;
}

class WaylandWindowPlaceTest : public ::testing::TestWithParam<Toolkit>
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("VORELA_DESKTOP_RUN"))
            << "needs a Wayland test desktop: run under scripts/headless-desktop --wayland or --sway";
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"));
        address = QCoro::waitFor(AtspiTestClient::busAddress(1s));
        ASSERT_TRUE(address) << "no accessibility bus";
        Platform::Portal::testing::startTheDesktopPortal();
    }

    static QProcessEnvironment waylandEnvironment()
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
        environment.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("wayland"));
        environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        return environment;
    }

    std::optional<AccessibleRef> focusedField(qint64 pid)
    {
        AtspiTestClient atspi(*address, 1s);
        const std::optional<AccessibleRef> application = QCoro::waitFor(atspi.waitForApplication(pid, startTimeout));
        if (!application)
            return std::nullopt;
        return QCoro::waitFor(atspi.waitForFocused(*application, startTimeout));
    }

    std::optional<QString> address;
    AtspiAccessibilityBus bus;
};

TEST_P(WaylandWindowPlaceTest, theSelectionsBoundsAreWhereTheScreenShowsTheSelection)
{
    const Toolkit& toolkit = GetParam();
    // The first window takes the screen's corner (sway tiles it on the left half; KWin places
    // the next one beside or over it, away from the corner).
    TextTarget filler;
    ASSERT_TRUE(filler.start(
        QStringLiteral(VORELA_GTK_TEXT_TARGET),
        {QStringLiteral("--title"), QStringLiteral("Filler"), QStringLiteral("--text"), QStringLiteral("x")},
        waylandEnvironment()));
    ASSERT_TRUE(focusedField(filler.processId()));
    const QString text = QStringLiteral("Polish this sentence for me");
    TextTarget target;
    ASSERT_TRUE(target.start(QString::fromUtf8(toolkit.program),
                             QStringList{QStringLiteral("--title"), QStringLiteral("Selection target"),
                                         QStringLiteral("--text"), text, QStringLiteral("--caret"), QStringLiteral("0"),
                                         QStringLiteral("--select-to"), QString::number(text.size())}
                                 + toolkit.extra,
                             waylandEnvironment()));
    const std::optional<AccessibleRef> found = focusedField(target.processId());
    ASSERT_TRUE(found) << "no focused field of the " << toolkit.name << " target";
    const ElementHandle field{found->service, found->path.path()};
    // Let the compositor place and draw it.
    QThread::msleep(800);

    const Reply<RawValue> bounds = onBus(bus, [&] {
        return bus.copyParameterizedAttributeValue(field, QStringLiteral("AXBoundsForRange"), TextRange{0, text.size()},
                                                   2s);
    });
    const Reply<RawValue> position = onBus(
        bus, [&] { return bus.copyAttributeValue(field, QStringLiteral("AXPosition"), 2s); });
    ASSERT_TRUE(bounds.ok() && position.ok()) << bounds.status << " " << position.status;
    const Rect& selection = std::get<Rect>(bounds.value);
    const Point& fieldAt = std::get<Point>(position.value);
    const QPoint centre(int(selection.origin.x + selection.size.width / 2),
                        int(selection.origin.y + selection.size.height / 2));
    // The field holds its selection, in the same coordinates.
    EXPECT_LE(fieldAt.x, selection.origin.x);
    EXPECT_LE(fieldAt.y, selection.origin.y);

    const QImage shot = fdn::testing::runTask(Platform::Portal::testing::screenshot(), {.realTime = 20s});
    ASSERT_FALSE(shot.isNull()) << "no capture";
    const qreal scale = shot.width() / qreal(QGuiApplication::primaryScreen()->geometry().width());
    const QColor seen = shot.pixelColor(int(centre.x() * scale), int(centre.y() * scale));
    EXPECT_TRUE(selectionBlue(seen)) << toolkit.name << ": the screen shows " << seen.name().toStdString()
                                     << " at the bounds' centre " << centre.x() << "," << centre.y();
}

INSTANTIATE_TEST_SUITE_P(
    Toolkits, WaylandWindowPlaceTest,
    ::testing::Values(Toolkit{"gtk-view", VORELA_GTK_TEXT_TARGET, {QStringLiteral("--view"), QStringLiteral("1")}},
                      Toolkit{"qt", VORELA_QT_TEXT_TARGET, {}}),
    [](const ::testing::TestParamInfo<Toolkit>& param) {
    std::string name = param.param.name;
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
    });

} // namespace
} // namespace Platform::Accessibility::testing

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    qputenv("QT_QPA_PLATFORM", qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ? "offscreen" : "wayland");
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
