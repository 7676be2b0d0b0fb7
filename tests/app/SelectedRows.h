#pragma once

#include <QSListModel.h>

namespace ORV::TestSupport {

// How many of the model's rows show as selected.
inline int SelectedRows(const QSListModel& model)
{
    int selected = 0;
    for (int i = 0; i < model.count(); ++i) {
        selected += model.get(i).value("select").toBool() ? 1 : 0;
    }
    return selected;
}

} // namespace ORV::TestSupport
