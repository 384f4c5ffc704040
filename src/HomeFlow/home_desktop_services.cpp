#include "HomeFlow/home_desktop_services.h"

#include "Foundation/paths.h"

#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>

namespace HomeFlow {

std::optional<QString> FileDialogSavePanel::run(const HomeSavePanelRequest& request)
{
    QFileDialog dialog;
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDirectory(fdn::paths::documentsDirectory());
    dialog.selectFile(request.suggestedName);
    if (!request.title.isEmpty())
        dialog.setWindowTitle(request.title);
    if (!request.prompt.isEmpty())
        dialog.setLabelText(QFileDialog::Accept, request.prompt);
    switch (request.contentType) {
    case HomeSaveContentType::wav:
        dialog.setNameFilter(QStringLiteral("WAV audio (*.wav)"));
        dialog.setDefaultSuffix(QStringLiteral("wav"));
        break;
    case HomeSaveContentType::plainText:
        dialog.setNameFilter(QStringLiteral("Text (*.txt)"));
        dialog.setDefaultSuffix(QStringLiteral("txt"));
        break;
    case HomeSaveContentType::folder:
        // The report is a new folder: the dialog only names it.
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
        break;
    }
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty() || files.first().isEmpty())
        return std::nullopt;
    return QDir::cleanPath(files.first());
}

void SystemPasteboard::setString(const QString& text)
{
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        clipboard->clear(QClipboard::Clipboard);
        clipboard->setText(text, QClipboard::Clipboard);
    }
}

} // namespace HomeFlow
