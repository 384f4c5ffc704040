#include "DictationFlow/dictionary_file_picker.h"

#include "Foundation/paths.h"
#include "Foundation/stream.h"

#include <QFileDialog>

namespace DictationFlow {

QCoro::Task<std::optional<QString>> DialogDictionaryFilePicker::pickCSVFile()
{
    auto* dialog = new QFileDialog();
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setDirectory(fdn::paths::documentsDirectory());
    dialog->setNameFilter(QStringLiteral("CSV (*.csv)"));
    // The answer is taken as the dialog gives it: a dialog that deletes itself on close is gone
    // before this task resumes, and an awaited signal of a deleted sender never arrives.
    // Named apart, not bound: clang 14 cannot capture a structured binding.
    auto made = fdn::makeStream<std::optional<QString>>();
    fdn::AsyncStream<std::optional<QString>> answers = std::move(made.stream);
    fdn::StreamContinuation<std::optional<QString>> answer = made.continuation;
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [answer](const QString& file) mutable {
        answer.yield(file.isEmpty() ? std::nullopt : std::optional(file));
        answer.finish();
    });
    QObject::connect(dialog, &QObject::destroyed, [answer]() mutable { answer.finish(); });
    dialog->open();
    const std::optional<std::optional<QString>> chosen = co_await answers.next();
    co_return chosen ? *chosen : std::nullopt;
}

} // namespace DictationFlow
