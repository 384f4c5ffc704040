// The desktop's text editor (gedit) for the desktop tests: a GTK 3 application whose document
// view lies in a notebook's page, which GTK measures as its tab alone.
#pragma once

#include "Platform/Accessibility/tests/visible_window.h"

#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace Platform::Accessibility::testing {

// Starts the editor in `editor`, a window of its own, on a file of `folder` holding `text`; its
// window's id once shown, empty when it showed none within 30 s.
inline QString startGeditEditor(QProcess& editor, const QTemporaryDir& folder, const QString& text)
{
    const QString document = folder.filePath(QStringLiteral("letter.txt"));
    QFile file(document);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0)
        return {};
    file.close();
    editor.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    editor.start(QStringLiteral("gedit"), {QStringLiteral("--standalone"), QStringLiteral("--new-window"), document});
    if (!editor.waitForStarted(5000))
        return {};
    return waitForVisibleWindow({QStringLiteral("--name"), QStringLiteral("letter.txt")}, 30000);
}

} // namespace Platform::Accessibility::testing
