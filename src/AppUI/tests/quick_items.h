#pragma once
// Finding and inspecting Qt Quick items of a page in tests and benchmarks: Repeater and ListView
// delegates are no QObject children of the page, so these walk the item tree.

#include <QQuickItem>
#include <QString>

namespace AppUI::testing {

inline QQuickItem* findItem(QQuickItem* root, const QString& name)
{
    if (!root || root->objectName() == name)
        return root;
    for (QQuickItem* child : root->childItems()) {
        if (QQuickItem* found = findItem(child, name))
            return found;
    }
    return nullptr;
}

// The items whose name begins with `prefix`.
inline int countItems(QQuickItem* root, const QString& prefix)
{
    if (!root)
        return 0;
    int count = root->objectName().startsWith(prefix) ? 1 : 0;
    for (QQuickItem* child : root->childItems())
        count += countItems(child, prefix);
    return count;
}

// Present, and visible with every ancestor.
inline bool isShown(QQuickItem* item)
{
    if (!item)
        return false;
    for (; item; item = item->parentItem()) {
        if (!item->isVisible())
            return false;
    }
    return true;
}

// The shown text item under `root` that reads `text`, or none.
inline QQuickItem* findShownText(QQuickItem* root, const QString& text)
{
    if (!root || !root->isVisible())
        return nullptr;
    if (root->property("text").toString() == text && root->metaObject()->indexOfProperty("topPadding") >= 0)
        return root;
    for (QQuickItem* child : root->childItems()) {
        if (QQuickItem* found = findShownText(child, text))
            return found;
    }
    return nullptr;
}

// How far below the top of its dialog a dialog's title starts: a header sits at the top of the
// dialog's own item, its text inside its top padding. Negative without a shown title.
inline double dialogTitleGap(QQuickItem* root, const QString& title)
{
    QQuickItem* text = findShownText(root, title);
    if (!text || !text->parentItem())
        return -1;
    return text->mapToItem(text->parentItem(), QPointF(0, text->property("topPadding").toDouble())).y();
}

} // namespace AppUI::testing
