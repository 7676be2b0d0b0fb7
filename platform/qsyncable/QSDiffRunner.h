#pragma once

#include "QSPatch.h"

#include <QString>
#include <QVariantList>

class QSListModel;

// Compares two lists of row maps by a key field and patches a model from one
// to the other: rows of the same key stay the same model row (moved and
// updated), rows whose key is gone are removed and new ones inserted.
// Rows without the key, and later rows repeating a key, never match.
class QSDiffRunner
{
public:
    QSDiffRunner() = default;

    QString keyField() const;
    void setKeyField(const QString& keyField);

    QSPatchSet compare(const QVariantList& from, const QVariantList& to) const;
    void patch(QSListModel* pModel, const QSPatchSet& patches) const;

private:
    QString m_keyField;
};
