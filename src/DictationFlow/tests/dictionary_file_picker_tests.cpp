// The import's file picker over Qt's own file dialog, driven as the user's accept or cancel.
#include "DictationFlow/dictionary_file_picker.h"

#include "Foundation/paths.h"
#include "Foundation/testing/desktop.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace std::chrono_literals;

QFileDialog* openDialog()
{
    QFileDialog* found = nullptr;
    fdn::testing::eventually(
        [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible())
                found = dialog;
        }
        return found != nullptr;
        },
        5s);
    return found;
}

// One pick under way, its dialog found once it shows.
struct Picking
{
    QCoro::Task<void> run() { answer = co_await picker.pickCSVFile(); }

    DictationFlow::DialogDictionaryFilePicker picker;
    std::optional<std::optional<QString>> answer;
    QCoro::Task<void> task = run();
    QFileDialog* dialog = openDialog();
};

TEST(DialogDictionaryFilePicker, AnswersTheAcceptedFileAndNothingWhenCancelled)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("words.csv"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("Stellaria,\n");
    file.close();

    for (const bool accept : {true, false}) {
        Picking picking;
        QFileDialog* dialog = picking.dialog;
        const std::optional<std::optional<QString>>& answer = picking.answer;
        ASSERT_TRUE(dialog);
        if (accept) {
            dialog->setDirectory(folder.path());
            dialog->selectFile(path);
            // Its own accept: the one the dialog's Open button runs.
            static_cast<QDialog*>(dialog)->accept();
        } else {
            dialog->reject();
        }
        EXPECT_TRUE(fdn::testing::eventually([&] { return answer.has_value(); }, 5s)) << "accept " << accept;
        if (answer) {
            EXPECT_EQ(*answer, accept ? std::optional(path) : std::nullopt);
        }
    }
}

// It opens in the user's documents folder, or the home folder where there is none: never in
// the folder the program was started from.
TEST(DialogDictionaryFilePicker, OpensInTheDocumentsFolderElseTheHomeFolder)
{
    QTemporaryDir root;
    const fdn::paths::ScopedRootOverride paths(root.path());
    const QString started = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(root.path()));
    for (const bool documents : {false, true}) {
        SCOPED_TRACE(documents ? "a documents folder" : "no documents folder");
        if (documents) {
            ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("documents")));
        }
        Picking picking;
        QFileDialog* dialog = picking.dialog;
        const std::optional<std::optional<QString>>& answer = picking.answer;
        ASSERT_TRUE(dialog);
        EXPECT_EQ(
            QDir::cleanPath(dialog->directory().absolutePath()).toStdString(),
            QDir::cleanPath(documents ? root.filePath(QStringLiteral("documents")) : QDir::homePath()).toStdString());
        dialog->reject();
        EXPECT_TRUE(fdn::testing::eventually([&] { return answer.has_value(); }, 5s));
    }
    QDir::setCurrent(started);
}

} // namespace
