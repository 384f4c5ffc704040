// Window places under GNOME Shell (scripts/headless-desktop --gnome), whose system data folders
// (XDG_DATA_DIRS) hold this build's extension as the package installs it before the login: the
// set-up turns that one on and leaves no copy of its own in the user's folder (an earlier start's
// copy goes), so that removing the package leaves nothing of it; and a shell that tells no place
// (the extension not on) is said so in the log once, not at every question.
#include "Platform/Accessibility/gnome_window_places.h"
#include "Platform/Accessibility/wayland_window_place.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QStringList>

#include <gtest/gtest.h>

namespace Platform::Accessibility {
namespace {

using namespace std::chrono_literals;

bool inGnomeDesktop()
{
    return !qEnvironmentVariableIsEmpty("VORELA_DESKTOP_RUN")
        && qEnvironmentVariable("XDG_CURRENT_DESKTOP") == u"GNOME";
}

QString usersCopy()
{
    return qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/gnome-shell/extensions/")
        + QLatin1String(gnomeWindowPlacesUuid);
}

QMutex linesMutex;
QStringList windowPlaceLines;
QtMessageHandler previousHandler = nullptr;

void keepWindowPlaceLines(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (context.category && qstrcmp(context.category, "vorela.accessibility.windowplace") == 0) {
        QMutexLocker lock(&linesMutex);
        windowPlaceLines << message;
    }
    if (previousHandler)
        previousHandler(type, context, message);
}

class PackagedWindowPlacesExtension : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override { ASSERT_TRUE(inGnomeDesktop()) << "needs scripts/headless-desktop --gnome"; }
};

// With or without the copy an earlier start (a build that wrote one) left in the user's folder.
TEST_P(PackagedWindowPlacesExtension, ServesAndNoCopyOfItIsLeftInTheUsersFolder)
{
    const bool earlierCopy = GetParam();
    if (earlierCopy) {
        ASSERT_TRUE(QDir().mkpath(usersCopy()));
        for (const char* name : {"metadata.json", "extension.js"}) {
            QFile file(usersCopy() + u'/' + QLatin1String(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("// an earlier build's\n");
        }
    }
    const GnomeWindowPlacesSetUp setUp = QCoro::waitFor(
        setUpGnomeWindowPlaces(qEnvironmentVariable("XDG_DATA_HOME"), 5s));
    // GNOME Shell found the package's at its start: turned on, it answers at once.
    EXPECT_EQ(setUp, GnomeWindowPlacesSetUp::answering);
    EXPECT_FALSE(QFileInfo::exists(usersCopy())) << QDir(usersCopy()).entryList().join(u' ').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Start, PackagedWindowPlacesExtension, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& param) {
    return param.param ? "afterACopyOfAnEarlierStart" : "first";
});

// The extension is there but off: each question fails alike.
TEST(GnomeShellTellingNoPlace, IsSaidSoInTheLogOnce)
{
    ASSERT_TRUE(inGnomeDesktop()) << "needs scripts/headless-desktop --gnome";
    previousHandler = qInstallMessageHandler(keepWindowPlaceLines);
    // Processes that are not there, each asked afresh: every question goes to the shell.
    for (qint64 pid = 4000001; pid <= 4000006; ++pid)
        EXPECT_EQ(QCoro::waitFor(waylandWindowPlace(pid, 2s)), std::nullopt);
    qInstallMessageHandler(previousHandler);
    QMutexLocker lock(&linesMutex);
    EXPECT_EQ(windowPlaceLines.filter(QStringLiteral("GNOME Shell told no window place")).size(), 1)
        << windowPlaceLines.join(u'\n').toStdString();
}

} // namespace
} // namespace Platform::Accessibility
