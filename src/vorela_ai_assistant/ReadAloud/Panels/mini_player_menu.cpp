#include "ReadAloud/Panels/mini_player_menu.h"

#include "ReadAloud/Panels/mini_player_view_model.h"
#include "Foundation/l10n.h"
#include "ShortcutsKit/keys.h"

#include <QMenu>

namespace vorela::readaloud {

namespace {

QString text(const char* key)
{
    return fdn::l10n::string(QStringLiteral("ReadAloudPanels"), QString::fromLatin1(key));
}

QString voiceWithName(const QString& name)
{
    return fdn::l10n::format(QStringLiteral("ReadAloudPanels"), QStringLiteral("menuBar.voiceWithName"), {name});
}

QIcon speakerIcon()
{
    return QIcon::fromTheme(QStringLiteral("audio-volume-high"));
}

QIcon itemIcon(const MiniPlayerViewModel& model, const MenuBarVoiceMenuItem& item)
{
    if (item.showsAvatar) {
        if (QIcon avatar = model.voiceAvatar(item.id); !avatar.isNull())
            return avatar;
    }
    return speakerIcon();
}

void addVoiceSubmenu(QMenu& menu, MiniPlayerViewModel& model)
{
    const std::vector<MenuBarVoiceMenuSection> sections = model.voiceMenuSections();
    const QString currentId = model.currentVoiceId();

    QString title = text("Voice");
    QIcon icon = speakerIcon();
    const MenuBarVoiceMenuItem* selected = nullptr;
    for (const MenuBarVoiceMenuSection& section : sections) {
        if (section.kind != MenuBarVoiceMenuSection::Kind::selected)
            continue;
        if (!section.items.empty())
            selected = &section.items.front();
        break;
    }
    if (selected) {
        title = voiceWithName(selected->name);
        icon = itemIcon(model, *selected);
    } else if (const QString name = model.currentVoiceName(); !name.isEmpty()) {
        title = voiceWithName(name);
    }

    QMenu* voices = menu.addMenu(icon, title);
    voices->setObjectName(QStringLiteral("voiceMenu"));
    QObject::connect(voices, &QMenu::aboutToShow, voices, [&model] { model.voicePickerOpened(); });
    for (std::size_t p = 0; p < sections.size(); ++p) {
        const MenuBarVoiceMenuSection& section = sections[p];
        if (p >= 1)
            voices->addSeparator();
        if (section.kind == MenuBarVoiceMenuSection::Kind::featured)
            voices->addSection(text("menuBar.featuredVoices"));
        else if (section.kind == MenuBarVoiceMenuSection::Kind::language)
            voices->addSection(section.title);
        for (const MenuBarVoiceMenuItem& item : section.items) {
            QAction* action = voices->addAction(itemIcon(model, item), item.displayTitle());
            action->setData(item.id);
            action->setCheckable(true);
            action->setChecked(item.id == currentId);
            const QString id = item.id;
            QObject::connect(action, &QAction::triggered, voices, [&model, id] { model.selectVoice(id); });
        }
    }
    if (!sections.empty())
        voices->addSeparator();
    QAction* more = voices->addAction(QIcon::fromTheme(QStringLiteral("view-list-symbolic")),
                                      text("menuBar.showMoreVoices"));
    more->setObjectName(QStringLiteral("showMoreVoices"));
    QObject::connect(more, &QAction::triggered, voices, [&model] { model.showMoreVoices(); });
}

void addSpeedSubmenu(QMenu& menu, MiniPlayerViewModel& model)
{
    QMenu* speeds = menu.addMenu(text("Speed"));
    speeds->setObjectName(QStringLiteral("speedMenu"));
    QObject::connect(speeds, &QMenu::aboutToShow, speeds, [&model] { model.speedPickerOpened(); });
    for (const float speed : model.speedOptions()) {
        QAction* action = speeds->addAction(model.speedLabel(speed));
        action->setData(static_cast<double>(speed));
        action->setCheckable(true);
        action->setChecked(model.isCurrentSpeed(speed));
        QObject::connect(action, &QAction::triggered, speeds, [&model, speed] { model.selectSpeed(speed); });
    }
}

void addStep(QMenu& menu, const char* title, const ShortcutsKit::KeyComboPtr& combo, MiniPlayerViewModel& model,
             void (MiniPlayerViewModel::*step)())
{
    QAction* action = menu.addAction(text(title));
    action->setShortcut(menuKeyEquivalent(model.sessionKeys().combo(combo), model.keyLabels()));
    // Shown only, the keys that work in this session: the global shortcuts are delivered by the
    // shortcut dispatch.
    action->setShortcutContext(Qt::WidgetShortcut);
    QObject::connect(action, &QAction::triggered, &menu, [&model, step] { (model.*step)(); });
}

} // namespace

QKeySequence menuKeyEquivalent(const QString& keyLabel, int keyCode, int carbonModifiers, bool isModifierOnly,
                               bool doubledModifiers)
{
    using namespace ShortcutsKit;
    if (isModifierOnly || doubledModifiers || KeyTransformer::isFunctionKey(keyCode))
        return {};
    if (keyLabel.size() != 1 || keyLabel.at(0).unicode() < 0x21 || keyLabel.at(0).unicode() > 0x7e)
        return {};
    const EventModifierFlags flags = KeyTransformer::cocoaModifierFlags(carbonModifiers);
    if (flags & EventModifierFlag::function)
        return {};
    Qt::KeyboardModifiers modifiers;
    if (flags & EventModifierFlag::command)
        modifiers |= Qt::MetaModifier;
    if (flags & EventModifierFlag::option)
        modifiers |= Qt::AltModifier;
    if (flags & EventModifierFlag::control)
        modifiers |= Qt::ControlModifier;
    if (flags & EventModifierFlag::shift)
        modifiers |= Qt::ShiftModifier;
    const QKeySequence key = QKeySequence::fromString(keyLabel.toUpper(), QKeySequence::PortableText);
    if (key.isEmpty())
        return {};
    return QKeySequence(key[0].key() | modifiers);
}

QKeySequence menuKeyEquivalent(const ShortcutsKit::KeyComboPtr& combo, ShortcutsKit::KeyCodeTransformer* keyLabels)
{
    if (!combo || combo->isEmpty() || !keyLabels)
        return {};
    return menuKeyEquivalent(combo->keyLabel(*keyLabels), combo->keyCode(), combo->modifiers(), combo->isModifierOnly(),
                             combo->doubledModifiers());
}

std::unique_ptr<QMenu> makeMiniPlayerMenu(MiniPlayerViewModel& model, QWidget* parent)
{
    auto menu = std::make_unique<QMenu>(parent);
    menu->setObjectName(QStringLiteral("miniPlayerMenu"));
    addVoiceSubmenu(*menu, model);
    addSpeedSubmenu(*menu, model);
    const MiniPlayerPreferences& prefs = model.prefs();
    addStep(*menu, "Speed Up", prefs.increaseSpeedShortcut(), model, &MiniPlayerViewModel::speedUp);
    addStep(*menu, "Slow Down", prefs.decreaseSpeedShortcut(), model, &MiniPlayerViewModel::slowDown);
    addStep(*menu, "Sentence Back", prefs.backwardShortcut(), model, &MiniPlayerViewModel::sentenceBack);
    addStep(*menu, "Sentence Forward", prefs.forwardShortcut(), model, &MiniPlayerViewModel::sentenceForward);
    menu->addSeparator();

    QAction* showPlayer = menu->addAction(text("Show Player"));
    showPlayer->setCheckable(true);
    showPlayer->setChecked(prefs.showMiniPlayer());
    QObject::connect(showPlayer, &QAction::toggled, menu.get(), [&model](bool on) { model.setShowPlayer(on); });
    QAction* showSubtitles = menu->addAction(text("Show Subtitles"));
    showSubtitles->setCheckable(true);
    showSubtitles->setChecked(prefs.showSubtitles());
    QObject::connect(showSubtitles, &QAction::toggled, menu.get(), [&model](bool on) { model.setShowSubtitles(on); });

    QAction* cancel = menu->addAction(text("Cancel Playback"));
    QObject::connect(cancel, &QAction::triggered, menu.get(), [&model] { model.cancelPlayback(); });
    return menu;
}

} // namespace vorela::readaloud
