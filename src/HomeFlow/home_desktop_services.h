#pragma once
// What the Home page asks of the desktop for its row actions: a save dialog for downloads and
// report folders, and the clipboard for a copied transcript. Small contracts so the view model is
// tested without a display. Main thread.

#include <QString>

#include <optional>

namespace HomeFlow {

enum class HomeSaveContentType {
    wav,
    plainText,
    folder,
};

struct HomeSavePanelRequest
{
    QString suggestedName;
    HomeSaveContentType contentType = HomeSaveContentType::plainText;
    // Empty: the dialog's own.
    QString title;
    QString prompt;
};

class HomeSavePanel
{
public:
    virtual ~HomeSavePanel() = default;
    // Runs modally; the chosen local path, or nothing when the user cancelled.
    virtual std::optional<QString> run(const HomeSavePanelRequest& request) = 0;
};

class HomePasteboard
{
public:
    virtual ~HomePasteboard() = default;
    // Replaces the clipboard's contents with `text`.
    virtual void setString(const QString& text) = 0;
};

// QFileDialog; a folder request asks for a new folder's name in a save dialog.
class FileDialogSavePanel final : public HomeSavePanel
{
public:
    std::optional<QString> run(const HomeSavePanelRequest& request) override;
};

// QClipboard's CLIPBOARD selection.
class SystemPasteboard final : public HomePasteboard
{
public:
    void setString(const QString& text) override;
};

} // namespace HomeFlow
