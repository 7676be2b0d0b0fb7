#pragma once

#include <QQuickItem>
#include <QString>

namespace ORV::TestSupport {

// The first item named so in the tree below root, depth first, root included.
inline QQuickItem* FindItem(QQuickItem* root, const QString& name)
{
    if (!root || root->objectName() == name) {
        return root;
    }
    for (QQuickItem* child : root->childItems()) {
        if (QQuickItem* found = FindItem(child, name)) {
            return found;
        }
    }
    return nullptr;
}

} // namespace ORV::TestSupport
