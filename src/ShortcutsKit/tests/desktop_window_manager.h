// What the recorder's desktop tests share: a program run to its end and openbox as the window
// manager.
#pragma once

#include "Foundation/testing/desktop.h"
#include "Foundation/testing/window_manager.h"

#include <QProcess>
#include <QStringList>

namespace ShortcutsKit::testing {

inline bool run(const QString& program, const QStringList& arguments, QByteArray* output = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(5000))
        return false;
    if (output)
        *output = process.readAllStandardOutput();
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

using WindowManager = fdn::testing::WindowManager;

} // namespace ShortcutsKit::testing
