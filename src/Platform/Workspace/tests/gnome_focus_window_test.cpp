// Under GNOME Shell (scripts/headless-desktop --gnome) without our window places extension
// running, as before the login that follows its install: the shell cannot tell whether a window
// has the focus, so a paste goes as it always did, and that is said in the log once, not at every
// question.

#include "Platform/Workspace/window_stacking.h"

#include <QMutex>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

QMutex linesMutex;
QStringList stackingLines;
QtMessageHandler previousHandler = nullptr;

void keepStackingLines(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (context.category && qstrcmp(context.category, "vorela.workspace.stacking") == 0) {
        QMutexLocker lock(&linesMutex);
        stackingLines << message;
    }
    if (previousHandler)
        previousHandler(type, context, message);
}

TEST(GnomeShellTellingNoFocus, LeavesThePasteAsItWasAndIsSaidSoInTheLogOnce)
{
    ASSERT_TRUE(!qEnvironmentVariableIsEmpty("VORELA_DESKTOP_RUN")
                && qEnvironmentVariable("XDG_CURRENT_DESKTOP") == u"GNOME")
        << "needs scripts/headless-desktop --gnome";
    previousHandler = qInstallMessageHandler(keepStackingLines);
    for (int question = 0; question < 3; ++question)
        EXPECT_FALSE(Platform::noWindowActive());
    qInstallMessageHandler(previousHandler);
    QMutexLocker lock(&linesMutex);
    EXPECT_EQ(stackingLines.filter(QStringLiteral("GNOME Shell does not tell which window has the focus")).size(), 1)
        << stackingLines.join(u'\n').toStdString();
}

} // namespace
