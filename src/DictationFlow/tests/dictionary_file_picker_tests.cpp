// The import's file picker over Qt's own file dialog, driven as the user's accept or cancel.
#include "DictationFlow/dictionary_file_picker.h"

#include "Foundation/testing/desktop.h"

#include <QApplication>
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
        DictationFlow::DialogDictionaryFilePicker picker;
        std::optional<std::optional<QString>> answer;
        auto pick = [&]() -> QCoro::Task<void> { answer = co_await picker.pickCSVFile(); };
        auto task = pick();
        QFileDialog* dialog = openDialog();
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

} // namespace
