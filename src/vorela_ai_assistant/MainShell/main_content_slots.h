#pragma once
// The pages and panels of the main window that other parts of the application make: the shell
// hosts each in its place and shows the designed empty state where a maker is missing or makes
// nothing. A maker builds its item as a child of `parent` (which then owns it) and sizes nothing:
// the host fills its slot with it.

#include <QUuid>

#include <functional>
#include <optional>

class QObject;
class QQmlComponent;
class QQmlEngine;
class QQuickItem;

namespace vorela {

class MainContentViewModel;

struct MainContentContext
{
    QQmlEngine& engine;
    QQuickItem* parent;
    // The window's content model: navigation, help and report dialog flags, the report model.
    MainContentViewModel& viewModel;
};

using MainContentItemMaker = std::function<QQuickItem*(const MainContentContext&)>;
// A component the page instantiates itself, owned by `parent`.
using MainContentComponentMaker = std::function<QQmlComponent*(const MainContentContext&)>;

struct MainContentSlots
{
    // Pages by route. The dictation pages are the shell's own.
    MainContentItemMaker home;
    MainContentItemMaker textToSpeech;
    MainContentItemMaker grammarPolish;
    MainContentItemMaker shortcuts;
    MainContentItemMaker settings;
    MainContentItemMaker account;
    // The spoken-languages row placed on the Dictation page (its `isPickerOpen` written back to
    // the page's host).
    MainContentComponentMaker spokenLanguagesRow;
    // The page's header accessory beside the breadcrumb, by route (the Dictionary page's is the
    // shell's own).
    MainContentItemMaker homeHeaderAccessory;
    // Over the whole content, each made once per content and showing itself while its model says
    // so: the help dialog (while `showHelpDialog`), the report dialog (while
    // `showReportProblemDialog`), the report toast, the accessibility permission sheet, the
    // update-required modal.
    MainContentItemMaker helpDialog;
    MainContentItemMaker reportProblemDialog;
    MainContentItemMaker reportProblemToast;
    MainContentItemMaker accessibilitySheet;
    MainContentItemMaker updateRequiredModal;
};

// What the content model needs of the report-a-problem model, which its own module builds.
class ReportProblemStarting
{
public:
    virtual ~ReportProblemStarting() = default;
    // The model as the dialog and toast read it.
    virtual QObject* object() = 0;
    // Empties the message and selects the session (none: a general report).
    virtual void prepareReport(std::optional<QUuid> sessionId) = 0;
    // The page the window shows now, by its item name: the toast shows on the page its report was
    // sent from.
    virtual void pageShown(const QString& page) { Q_UNUSED(page); }
};

} // namespace vorela
