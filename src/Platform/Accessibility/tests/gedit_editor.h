// The desktop's text editor (gedit) for the desktop tests: a GTK 3 application whose document
// view lies in a notebook's page, which GTK measures as its tab alone.
#pragma once

#include "Platform/Accessibility/tests/visible_window.h"

#include <QFile>
#include <QStringList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <optional>
#include <utility>

namespace Platform::Accessibility::testing {

// Starts the editor in `editor`, a window of its own, on a file of `folder` holding `text`; with
// `hiddenText`, a document holding it opens first, in a tab of its own that the editor's next-tab
// key then leaves. The window's id once it shows `text`'s document, empty when it did not within
// 30 s.
inline QString startGeditEditor(QProcess& editor, const QTemporaryDir& folder, const QString& text,
                                const std::optional<QString>& hiddenText = std::nullopt)
{
    QStringList documents;
    for (const auto& [name, content] : {std::pair{QStringLiteral("earlier.txt"), hiddenText},
                                        std::pair{QStringLiteral("letter.txt"), std::optional(text)}}) {
        if (!content)
            continue;
        QFile file(folder.filePath(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(content->toUtf8()) < 0)
            return {};
        documents << file.fileName();
    }
    editor.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    editor.start(QStringLiteral("gedit"),
                 QStringList{QStringLiteral("--standalone"), QStringLiteral("--new-window")} + documents);
    if (!editor.waitForStarted(5000))
        return {};
    if (hiddenText) {
        // The first document given is the one shown: the next tab is the letter's.
        const QString window = waitForVisibleWindow({QStringLiteral("--name"), QStringLiteral("earlier.txt")}, 30000);
        if (window.isEmpty())
            return {};
        QProcess::execute(QStringLiteral("xdotool"),
                          {QStringLiteral("windowactivate"), QStringLiteral("--sync"), window, QStringLiteral("key"),
                           QStringLiteral("ctrl+alt+Next")});
    }
    return waitForVisibleWindow({QStringLiteral("--name"), QStringLiteral("letter.txt")}, 30000);
}

} // namespace Platform::Accessibility::testing
