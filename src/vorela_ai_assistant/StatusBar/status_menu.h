#pragma once
// The status menu: one QMenu, emptied and built again from the model at every opening, so it
// never shows stale state. The speed submenu and the update rows also follow changes while
// they are open. Section headers are disabled upper-case items (a tray host shows a separator
// for a titled section), headings without an action for a screen reader. Main thread only.

#include "StatusBar/menu_bar_view_model.h"

#include <QMenu>
#include <QPointer>

#include <memory>
#include <optional>
#include <vector>

namespace vorela::statusbar {

struct UpdateMenuRow
{
    enum class Kind { status, action, separator };
    Kind kind = Kind::separator;
    QString text;
    friend bool operator==(const UpdateMenuRow&, const UpdateMenuRow&) = default;
};

// The rows for an update status; none without an updates service.
std::vector<UpdateMenuRow> makeUpdateMenuRows(const MenuBarViewModel& model);

// The speeds listed: the offered ones, plus `currentRate` in order unless one lies within 0.001.
std::vector<float> speedMenuValues(float currentRate);

// Menu texts are shown as written: a single "&" would be taken for a mnemonic.
QString menuText(const QString& text);

// The title of a menu text in the application's table.
QString statusMenuString(const char* key);

class StatusMenu : public QObject
{
    Q_OBJECT

public:
    // Marks the items made from update rows.
    static constexpr int updateRowTag = 3629;

    explicit StatusMenu(MenuBarViewModel& model, QObject* parent = nullptr);
    ~StatusMenu() override;

    QMenu& menu() { return *m_menu; }
    // 0.8 times the height of the screen the item sits on; none without a screen.
    std::function<std::optional<double>()> maxMenuHeight = [] { return std::optional<double>(); };

    void rebuild();
    void refreshSpeedSubmenu();
    // The voice submenu's title and check marks follow the current voice; its rows and every
    // other row keep their items, so a click a host sends on the layout it read still lands.
    void refreshVoiceSubmenu();
    void refreshUpdateRows();
    // Closes the menu at once if it is open.
    void dismiss();

    QMenu* voiceSubmenu() const { return m_voiceSubmenu; }
    QMenu* speedSubmenu() const { return m_speedSubmenu; }
    QMenu* moreSubmenu() const { return m_moreSubmenu; }
    QMenu* microphoneSubmenu() const { return m_microphoneSubmenu; }

Q_SIGNALS:
    // After every build, with the menu filled.
    void rebuilt();

private:
    // `wholeName`: what a screen reader is told where `title` is cut.
    QAction* addItem(QMenu& menu, const QString& title, std::function<void()> action, const QKeySequence& shortcut = {},
                     const QString& wholeName = {});
    void addSectionHeader(QMenu& menu, const QString& title);
    QMenu* addSubmenu(const QString& title);
    void addMicrophoneSubmenu();
    void addVoiceSubmenu();
    QString voiceMenuTitle(const std::vector<readaloud::MenuBarVoiceMenuSection>& sections) const;
    void addSpeedSubmenu();
    void addMoreSubmenu();
    void addUpdateRows(QMenu& menu, int position, const std::vector<UpdateMenuRow>& rows);
    void addSpeedRow(QMenu& menu, QAction* before, float value);
    QString speedText(float rate) const;

    MenuBarViewModel& m_model;
    std::unique_ptr<QMenu> m_menu;
    std::vector<QPointer<QMenu>> m_submenus;
    QPointer<QMenu> m_voiceSubmenu;
    QPointer<QMenu> m_speedSubmenu;
    QPointer<QMenu> m_moreSubmenu;
    QPointer<QMenu> m_microphoneSubmenu;
    QPointer<QAction> m_speedParentItem;
    std::optional<std::vector<UpdateMenuRow>> m_lastRenderedUpdateRows;
};

} // namespace vorela::statusbar
