// The save dialog of Home's exports opens in the user's documents folder, or the home folder
// where there is none: never in whatever folder the program was started from.
#include "HomeFlow/home_desktop_services.h"

#include "Foundation/paths.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace HomeFlow {
namespace {

// Runs the panel and, once its dialog shows, reads where it opened and cancels it.
QString folderTheDialogOpensIn(FileDialogSavePanel& panel)
{
    QString opened;
    QTimer look;
    look.setInterval(20);
    QObject::connect(&look, &QTimer::timeout, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible()) {
                opened = QDir::cleanPath(dialog->directory().absolutePath());
                dialog->reject();
            }
        }
    });
    look.start();
    HomeSavePanelRequest request;
    request.suggestedName = QStringLiteral("Transcript.txt");
    request.contentType = HomeSaveContentType::plainText;
    EXPECT_EQ(panel.run(request), std::nullopt);
    return opened;
}

TEST(HomeSavePanel, OpensInTheDocumentsFolderElseTheHomeFolder)
{
    QTemporaryDir root;
    const fdn::paths::ScopedRootOverride paths(root.path());
    const QString started = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(root.path()));
    FileDialogSavePanel panel;

    EXPECT_EQ(folderTheDialogOpensIn(panel).toStdString(), QDir::cleanPath(QDir::homePath()).toStdString())
        << "no documents folder";
    ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("documents")));
    EXPECT_EQ(folderTheDialogOpensIn(panel).toStdString(),
              QDir::cleanPath(root.filePath(QStringLiteral("documents"))).toStdString());
    QDir::setCurrent(started);
}

} // namespace
} // namespace HomeFlow
