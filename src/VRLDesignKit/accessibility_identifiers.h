#pragma once
// Dotted identifiers that follow the item tree, for UI tests: an item opening a branch adds a
// segment its descendants inherit; a leaf's identifier is the path, a dot and its own segment,
// and it becomes the leaf item's objectName (Qt's accessibility has no identifier). Segments are
// joined as they are. Also: hiding an item from screen readers always, never, or unless UI tests
// run (VORELA_UI_TESTS set, even empty).

#include <QObject>
#include <QPointer>
#include <QProcessEnvironment>
#include <QQmlEngine>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

class QQuickItem;

namespace VRLDesignKit {

enum class AccessibilityVisibility { always, onlyDuringUITests, never };

inline constexpr char uiTestsVariable[] = "VORELA_UI_TESTS";
bool uiTestsRunning(const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());
bool hiddenFromAccessibility(AccessibilityVisibility visibility, bool testsRunning);
QString branchPath(const std::optional<QString>& parentBranch, const QString& branch);
std::optional<QString> leafIdentifier(const std::optional<QString>& branch, const QString& leaf);

// `VRLAccessibility.branch: "home"`, `VRLAccessibility.leaf: "save"`,
// `VRLAccessibility.visibility: VRLAccessibility.OnlyDuringUITests` with
// `Accessible.ignored: VRLAccessibility.hidden`.
class AccessibilityAttached : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(VRLAccessibility)
    QML_UNCREATABLE("attached only")
    QML_ATTACHED(AccessibilityAttached)
    Q_PROPERTY(QString branch READ branch WRITE setBranch NOTIFY changed)
    Q_PROPERTY(QString leaf READ leaf WRITE setLeaf NOTIFY changed)
    Q_PROPERTY(QString identifier READ identifier NOTIFY changed)
    Q_PROPERTY(Visibility visibility READ visibility WRITE setVisibility NOTIFY changed)
    Q_PROPERTY(bool hidden READ hidden NOTIFY changed)

public:
    enum Visibility { Always, OnlyDuringUITests, Never };
    Q_ENUM(Visibility)

    explicit AccessibilityAttached(QObject* parent);
    static AccessibilityAttached* qmlAttachedProperties(QObject* object);

    QString branch() const { return m_branch.value_or(QString()); }
    void setBranch(const QString& branch);
    QString leaf() const { return m_leaf.value_or(QString()); }
    void setLeaf(const QString& leaf);
    // The leaf's identifier, empty without a branch above it.
    QString identifier() const;
    Visibility visibility() const { return m_visibility; }
    void setVisibility(Visibility visibility);
    bool hidden() const;

    // The path a child of `item` inherits: the nearest branch above, none past a leaf.
    static std::optional<QString> inheritedBranch(const QQuickItem* item);

Q_SIGNALS:
    void changed();

private:
    void update();
    void apply();
    void applyLeaf();

    QPointer<QQuickItem> m_item;
    std::optional<QString> m_branch;
    std::optional<QString> m_leaf;
    Visibility m_visibility = Always;
};

} // namespace VRLDesignKit
