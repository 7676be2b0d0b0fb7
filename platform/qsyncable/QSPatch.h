#pragma once

#include <QList>
#include <QVariantList>
#include <QVariantMap>

// One step that turns a model's rows into another list; indices refer to the
// rows as they are when the step is applied.
class QSPatch
{
public:
    enum Type { Insert, Remove, Move, Update };

    static QSPatch insert(int index, const QVariantList& rows);
    static QSPatch remove(int index, int count);
    static QSPatch move(int from, int to, int count);
    static QSPatch update(int index, const QVariantMap& row);

    Type type() const;
    int from() const;
    int to() const;
    int count() const;
    QVariantList rows() const;

private:
    QSPatch() = default;

    Type m_type = Insert;
    int m_from = 0;
    int m_to = 0;
    int m_count = 0;
    QVariantList m_rows;
};

using QSPatchSet = QList<QSPatch>;
