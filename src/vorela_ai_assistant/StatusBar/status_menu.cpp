#include "StatusBar/status_menu.h"

#include "StatusBar/status_menu_accessible.h"

#include "AppUI/playback_speed_text.h"
#include "ReadAloud/Panels/mini_player_menu.h"

#include "Foundation/l10n.h"

#include <QFont>

#include <cmath>

namespace vorela::statusbar {

namespace {

// The keys that set the shortcut off in this session; none where nothing does.
QKeySequence sessionKeyEquivalent(const MenuBarServices& s, const ShortcutsKit::KeyComboPtr& combo)
{
    return readaloud::menuKeyEquivalent(ShortcutsKit::SessionShortcutKeys(s.keyLabels, s.keyboard).combo(combo),
                                        s.keyLabels.get());
}

const QString stringTable = QStringLiteral("Vorela");
const char* const updateRowProperty = "statusMenuTag";

QString formatted(const char* key, const QString& value)
{
    return fdn::l10n::format(stringTable, QString::fromLatin1(key), {value});
}

bool sameSpeed(float a, float b)
{
    return std::fabs(a - b) < 0.001f;
}

} // namespace

QString statusMenuString(const char* key)
{
    return fdn::l10n::string(stringTable, QString::fromLatin1(key));
}

QString menuText(const QString& text)
{
    QString escaped = text;
    return escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

std::vector<UpdateMenuRow> makeUpdateMenuRows(const MenuBarViewModel& model)
{
    const std::optional<AutoUpdateStatus> status = model.updateStatus();
    if (!status)
        return {};
    using Kind = UpdateMenuRow::Kind;
    const UpdateMenuRow action{Kind::action, fdn::l10n::string(stringTable, model.updateActionTitleKey())};
    const std::optional<QString> text = model.updateStatusText();
    if (!text)
        return {action};
    const bool enabled = *status != AutoUpdateStatus::downloading && *status != AutoUpdateStatus::checking;
    if (enabled)
        return {{Kind::separator, {}}, {Kind::status, *text}, action, {Kind::separator, {}}};
    return {{Kind::separator, {}}, {Kind::status, *text}, {Kind::separator, {}}};
}

std::vector<float> speedMenuValues(float currentRate)
{
    return readaloud::speedOptions(currentRate);
}

StatusMenu::StatusMenu(MenuBarViewModel& model, QObject* parent)
    : QObject(parent)
    , m_model(model)
    , m_menu(std::make_unique<QMenu>())
{
    installStatusMenuAccessibility();
    m_menu->setObjectName(QStringLiteral("statusMenu"));
    // A click closes the menu before its command runs; a screen reader's Press triggers the
    // action alone and would leave the menu open over the window the command brings.
    connect(m_menu.get(), &QMenu::triggered, this, &StatusMenu::dismiss);
}

StatusMenu::~StatusMenu()
{
    for (const QPointer<QMenu>& submenu : m_submenus)
        delete submenu.data();
}

QString StatusMenu::speedText(float rate) const
{
    return AppUI::menuBarSpeedText(rate, m_model.services().showSpeedAsWPM());
}

QAction* StatusMenu::addItem(QMenu& menu, const QString& title, std::function<void()> action,
                             const QKeySequence& shortcut, const QString& wholeName)
{
    auto* item = new QAction(title, &menu);
    if (!wholeName.isEmpty())
        setWholeAccessibleName(*item, wholeName);
    menu.addAction(item);
    if (!shortcut.isEmpty()) {
        item->setShortcut(shortcut);
        // Shown beside the item and active while the menu is open; the global shortcuts come
        // through the shortcut dispatch.
        item->setShortcutContext(Qt::WidgetShortcut);
    }
    if (action)
        connect(item, &QAction::triggered, this, [action = std::move(action)] { action(); });
    return item;
}

void StatusMenu::addSectionHeader(QMenu& menu, const QString& title)
{
    // Marked before it joins the menu, where a screen reader may first ask for it.
    auto* header = new QAction(menuText(title.toUpper()), &menu);
    markSectionHeader(*header);
    QFont font = header->font();
    font.setWeight(QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    header->setFont(font);
    header->setEnabled(false);
    menu.addAction(header);
}

QMenu* StatusMenu::addSubmenu(const QString& title)
{
    auto* submenu = new QMenu(title);
    connect(submenu, &QMenu::triggered, this, &StatusMenu::dismiss);
    m_submenus.emplace_back(submenu);
    m_menu->addMenu(submenu);
    return submenu;
}

void StatusMenu::rebuild()
{
    m_menu->clear();
    for (const QPointer<QMenu>& submenu : m_submenus)
        if (submenu)
            submenu->deleteLater();
    m_submenus.clear();

    const MenuBarServices& s = m_model.services();
    auto quit = [this] {
        m_model.trackStatusBarAction(StatusBarAction::quit);
        m_model.services().quit();
    };
    const QKeySequence quitKey(Qt::ControlModifier | Qt::Key_Q);
    if (m_model.isOnboarding()) {
        addItem(*m_menu, statusMenuString("common.quit"), quit, quitKey);
        Q_EMIT rebuilt();
        return;
    }
    if (!m_model.isAuthenticated()) {
        addItem(*m_menu, statusMenuString("common.signIn"), [this] {
            if (!m_model.isAuthenticated())
                m_model.services().restartOnboarding();
        });
        m_menu->addSeparator();
        addItem(*m_menu, statusMenuString("common.quit"), quit, quitKey);
        Q_EMIT rebuilt();
        return;
    }

    const bool granted = m_model.isAccessGranted();
    std::vector<QAction*> permissionItems;
    if (!granted) {
        permissionItems.push_back(addItem(*m_menu, statusMenuString("menuBar.grantPermissions"), [this] {
            m_model.services().presentAccessibilityGuidance(QStringLiteral("menu_bar"));
        }));
        permissionItems.push_back(addItem(*m_menu, statusMenuString("common.quit"), quit, quitKey));
        m_menu->addSeparator();
    }
    if (m_model.areShortcutsNotArmed()) {
        addItem(*m_menu, statusMenuString("menuBar.shortcutsNotArmed"), {})->setEnabled(false);
        m_menu->addSeparator();
    }
    // Signed in all the same: what the user's account gives waits for the keyring.
    if (m_model.keyringState() == MenuKeyringState::locked) {
        addItem(*m_menu, statusMenuString("menuBar.keyringLocked"), {})->setEnabled(false);
        addItem(*m_menu, statusMenuString("menuBar.unlockKeyring"), [this] { m_model.services().unlockKeyring(); });
        m_menu->addSeparator();
    } else if (m_model.keyringState() == MenuKeyringState::unavailable) {
        addItem(*m_menu, statusMenuString("menuBar.keyringUnavailable"), {})->setEnabled(false);
        m_menu->addSeparator();
    }

    addSectionHeader(*m_menu, statusMenuString("menuBar.dictate"));
    addItem(*m_menu, statusMenuString(s.isDictationActive() ? "menuBar.stopDictating" : "menuBar.startDictating"),
            [this] { m_model.toggleDictation(); });
    addItem(
        *m_menu, statusMenuString("menuBar.pasteLastTranscript"), [this] { m_model.pasteLastTranscript(); },
        QKeySequence(Qt::ControlModifier | Qt::MetaModifier | Qt::Key_V));
    addMicrophoneSubmenu();
    m_menu->addSeparator();

    addSectionHeader(*m_menu, statusMenuString("menuBar.listen"));
    addItem(
        *m_menu, fdn::l10n::string(stringTable, m_model.playMenuTitleKey()), [this] { m_model.playSelectedText(); },
        sessionKeyEquivalent(s, s.playShortcut()));
    const MenuAudioState state = m_model.audioState();
    if (state != MenuAudioState::idle)
        addItem(
            *m_menu, statusMenuString(state == MenuAudioState::paused ? "menuBar.resume" : "menuBar.pause"),
            [this] { m_model.togglePauseResume(); }, sessionKeyEquivalent(s, s.pauseShortcut()));
    addVoiceSubmenu();
    addSpeedSubmenu();
    addItem(
        *m_menu, statusMenuString("menuBar.screenshotToListen"),
        [this] {
        m_model.trackStatusBarAction(StatusBarAction::screenshotToListen);
        m_model.services().playScreenshot();
        },
        sessionKeyEquivalent(s, s.screenshotShortcut()));
    m_menu->addSeparator();

    addItem(*m_menu, statusMenuString("menuBar.openVorela"), [this] { m_model.showHome(); });
    addItem(
        *m_menu, statusMenuString("menuBar.settings"), [this] { m_model.services().openSettings(); },
        QKeySequence(Qt::ControlModifier | Qt::Key_Comma));
    addMoreSubmenu();

    if (!granted) {
        for (QAction* item : m_menu->actions())
            if (std::find(permissionItems.begin(), permissionItems.end(), item) == permissionItems.end())
                item->setEnabled(false);
    }
    Q_EMIT rebuilt();
}

void StatusMenu::addMicrophoneSubmenu()
{
    QMenu* submenu = addSubmenu(statusMenuString("menuBar.microphone"));
    m_microphoneSubmenu = submenu;
    submenu->setObjectName(QStringLiteral("microphoneMenu"));
    const std::optional<MenuMicrophones> microphones = m_model.services().microphones();
    if (!microphones || microphones->devices.empty()) {
        submenu->addAction(statusMenuString("menuBar.microphone.none"))->setEnabled(false);
        return;
    }
    const std::optional<QString>& selected = microphones->selectedDeviceId;
    QAction* automatic = addItem(*submenu, statusMenuString("menuBar.microphone.autoDetect"),
                                 [this] { m_model.selectMicrophone(std::nullopt); });
    automatic->setCheckable(true);
    automatic->setChecked(!selected || selected->isEmpty());
    submenu->addSeparator();
    for (const MenuMicrophone& device : microphones->devices) {
        QAction* item = addItem(*submenu, menuText(device.name),
                                [this, id = device.id] { m_model.selectMicrophone(id); });
        item->setData(device.id);
        item->setCheckable(true);
        item->setChecked(selected && *selected == device.id);
    }
}

void StatusMenu::addVoiceSubmenu()
{
    const MenuBarServices& s = m_model.services();
    const QString currentId = s.currentVoiceId();
    const std::vector<readaloud::MenuBarVoiceMenuSection> sections = s.voiceSections(currentId, maxMenuHeight());

    QStringList avatarIds;
    for (const readaloud::MenuBarVoiceMenuSection& section : sections)
        for (const readaloud::MenuBarVoiceMenuItem& row : section.items)
            if (row.showsAvatar)
                avatarIds.append(row.id);
    if (!avatarIds.isEmpty())
        s.prefetchVoiceAvatars(avatarIds);

    QMenu* submenu = addSubmenu(menuText(voiceMenuTitle(sections)));
    submenu->setObjectName(QStringLiteral("voiceMenu"));
    m_voiceSubmenu = submenu;
    connect(submenu, &QMenu::aboutToShow, this, [this] {
        m_model.services().trackVoicePickerOpened();
        m_model.services().refreshCatalog();
    });
    for (std::size_t p = 0; p < sections.size(); ++p) {
        const readaloud::MenuBarVoiceMenuSection& section = sections[p];
        if (p >= 1)
            submenu->addSeparator();
        if (section.kind == readaloud::MenuBarVoiceMenuSection::Kind::featured)
            addSectionHeader(*submenu, statusMenuString("menuBar.featuredVoices"));
        else if (section.kind == readaloud::MenuBarVoiceMenuSection::Kind::language)
            addSectionHeader(*submenu, section.title);
        for (const readaloud::MenuBarVoiceMenuItem& row : section.items) {
            // A cut title keeps its whole name for screen readers.
            const QString shown = row.displayTitle();
            QAction* item = addItem(
                *submenu, menuText(shown), [this, id = row.id] { m_model.selectVoice(id); }, {},
                shown == row.wholeTitle() ? QString() : row.wholeTitle());
            item->setData(row.id);
            item->setCheckable(true);
            item->setChecked(!currentId.isEmpty() && row.id == currentId);
            if (row.showsAvatar)
                item->setIcon(s.voiceAvatar(row.id));
        }
    }
    if (!sections.empty())
        submenu->addSeparator();
    addItem(*submenu, statusMenuString("menuBar.showMoreVoices"), [this] { m_model.services().showMoreVoices(); });
}

QString StatusMenu::voiceMenuTitle(const std::vector<readaloud::MenuBarVoiceMenuSection>& sections) const
{
    QString selectedName;
    for (const readaloud::MenuBarVoiceMenuSection& section : sections) {
        if (section.kind != readaloud::MenuBarVoiceMenuSection::Kind::selected)
            continue;
        if (!section.items.empty())
            selectedName = section.items.front().name;
        break;
    }
    if (selectedName.isEmpty())
        selectedName = m_model.services().currentVoiceName();
    if (selectedName.isEmpty())
        return statusMenuString("Voice");
    return formatted("menuBar.voiceWithName", selectedName);
}

void StatusMenu::refreshVoiceSubmenu()
{
    if (!m_voiceSubmenu)
        return;
    const MenuBarServices& s = m_model.services();
    const QString currentId = s.currentVoiceId();
    m_voiceSubmenu->menuAction()->setText(menuText(voiceMenuTitle(s.voiceSections(currentId, maxMenuHeight()))));
    for (QAction* row : m_voiceSubmenu->actions())
        if (row->isCheckable())
            row->setChecked(!currentId.isEmpty() && row->data().toString() == currentId);
}

void StatusMenu::addSpeedRow(QMenu& menu, QAction* before, float value)
{
    auto* item = new QAction(speedText(value), &menu);
    item->setData(QVariant::fromValue(value));
    item->setCheckable(true);
    item->setChecked(sameSpeed(m_model.services().currentRate(), value));
    connect(item, &QAction::triggered, this, [this, value] { m_model.services().changeSpeed(value); });
    menu.insertAction(before, item);
}

void StatusMenu::addSpeedSubmenu()
{
    const MenuBarServices& s = m_model.services();
    QMenu* submenu = addSubmenu(formatted("menuBar.speedWithValue", speedText(s.currentRate())));
    submenu->setObjectName(QStringLiteral("speedMenu"));
    m_speedSubmenu = submenu;
    m_speedParentItem = submenu->menuAction();
    connect(submenu, &QMenu::aboutToShow, this, [this] { m_model.services().trackSpeedPickerOpened(); });
    for (const float value : speedMenuValues(s.currentRate()))
        addSpeedRow(*submenu, nullptr, value);
    submenu->addSeparator();
    const bool wpm = s.showSpeedAsWPM();
    addItem(
        *submenu, statusMenuString(wpm ? "menuBar.increase10WPM" : "menuBar.increase005"),
        [this] { m_model.services().increaseSpeed(); }, sessionKeyEquivalent(s, s.increaseSpeedShortcut()));
    addItem(
        *submenu, statusMenuString(wpm ? "menuBar.decrease10WPM" : "menuBar.decrease005"),
        [this] { m_model.services().decreaseSpeed(); }, sessionKeyEquivalent(s, s.decreaseSpeedShortcut()));
}

void StatusMenu::addMoreSubmenu()
{
    QMenu* submenu = addSubmenu(statusMenuString("menuBar.more"));
    submenu->setObjectName(QStringLiteral("moreMenu"));
    m_moreSubmenu = submenu;
    addItem(*submenu, statusMenuString("menuBar.helpCenter"), [this] {
        m_model.trackStatusBarAction(StatusBarAction::helpCenter);
        m_model.services().openHelpCenter();
    });
    addItem(*submenu, statusMenuString("menuBar.sendFeedback"), [this] {
        m_model.trackStatusBarAction(StatusBarAction::reportProblem);
        m_model.services().showReportProblem();
    });
    std::vector<UpdateMenuRow> rows = makeUpdateMenuRows(m_model);
    addUpdateRows(*submenu, static_cast<int>(submenu->actions().size()), rows);
    m_lastRenderedUpdateRows = std::move(rows);
    addItem(*submenu, statusMenuString("menuBar.keyboardShortcuts"), [this] {
        m_model.trackStatusBarAction(StatusBarAction::keyboardShortcuts);
        m_model.services().openKeyboardShortcuts();
    });
    submenu->addSeparator();
    addItem(*submenu, statusMenuString("menuBar.logOut"), [this] {
        m_model.services().logRawEvent(analyticsDisplayName(QStringLiteral("logout_completed")), {});
        m_model.services().signOut();
    });
    submenu->addSeparator();
    addItem(
        *submenu, statusMenuString("common.quit"),
        [this] {
        m_model.trackStatusBarAction(StatusBarAction::quit);
        m_model.services().quit();
        },
        QKeySequence(Qt::ControlModifier | Qt::Key_Q));
}

void StatusMenu::addUpdateRows(QMenu& menu, int position, const std::vector<UpdateMenuRow>& rows)
{
    const QList<QAction*> existing = menu.actions();
    QAction* before = position < existing.size() ? existing.at(position) : nullptr;
    for (const UpdateMenuRow& row : rows) {
        auto* item = new QAction(&menu);
        switch (row.kind) {
        case UpdateMenuRow::Kind::separator:
            item->setSeparator(true);
            break;
        case UpdateMenuRow::Kind::status:
            item->setText(menuText(row.text));
            item->setEnabled(false);
            break;
        case UpdateMenuRow::Kind::action:
            item->setText(menuText(row.text));
            connect(item, &QAction::triggered, this, [this] { m_model.performUpdateAction(); });
            break;
        }
        item->setProperty(updateRowProperty, updateRowTag);
        menu.insertAction(before, item);
    }
}

void StatusMenu::refreshUpdateRows()
{
    std::vector<UpdateMenuRow> rows = makeUpdateMenuRows(m_model);
    if (m_lastRenderedUpdateRows && *m_lastRenderedUpdateRows == rows)
        return;
    m_lastRenderedUpdateRows = rows;
    if (!m_moreSubmenu)
        return;
    const QList<QAction*> items = m_moreSubmenu->actions();
    int first = -1;
    for (int i = static_cast<int>(items.size()) - 1; i >= 0; --i) {
        if (items.at(i)->property(updateRowProperty).toInt() != updateRowTag)
            continue;
        first = i;
        m_moreSubmenu->removeAction(items.at(i));
        items.at(i)->deleteLater();
    }
    if (first < 0)
        return;
    addUpdateRows(*m_moreSubmenu, first, rows);
}

void StatusMenu::refreshSpeedSubmenu()
{
    if (!m_speedParentItem)
        return;
    const MenuBarServices& s = m_model.services();
    const float rate = s.currentRate();
    m_speedParentItem->setText(formatted("menuBar.speedWithValue", speedText(rate)));
    if (!m_speedSubmenu)
        return;
    const std::vector<float> values = speedMenuValues(rate);
    QList<QAction*> rows;
    for (QAction* item : m_speedSubmenu->actions()) {
        if (item->data().typeId() != QMetaType::Float)
            break;
        rows.append(item);
    }
    if (static_cast<std::size_t>(rows.size()) == values.size()) {
        for (qsizetype i = 0; i < rows.size(); ++i) {
            const float value = values[static_cast<std::size_t>(i)];
            QAction* row = rows.at(i);
            row->setText(speedText(value));
            row->setData(QVariant::fromValue(value));
            row->setChecked(sameSpeed(rate, value));
            disconnect(row, &QAction::triggered, this, nullptr);
            connect(row, &QAction::triggered, this, [this, value] { m_model.services().changeSpeed(value); });
        }
        return;
    }
    for (qsizetype i = rows.size() - 1; i >= 0; --i) {
        m_speedSubmenu->removeAction(rows.at(i));
        rows.at(i)->deleteLater();
    }
    QAction* before = m_speedSubmenu->actions().isEmpty() ? nullptr : m_speedSubmenu->actions().front();
    for (const float value : values)
        addSpeedRow(*m_speedSubmenu, before, value);
}

void StatusMenu::dismiss()
{
    for (const QPointer<QMenu>& submenu : m_submenus)
        if (submenu)
            submenu->hide();
    m_menu->hide();
}

} // namespace vorela::statusbar
