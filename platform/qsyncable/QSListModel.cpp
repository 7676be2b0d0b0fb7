/*
 * A list model over QVariantMap rows whose roles are fixed from the keys of the first row ever
 * inserted, counted up from Qt::UserRole. insert, remove, move and set change m_rows between the
 * matching begin and end notifications, and set reports only the roles whose values differ. Keys
 * absent from that first row never become roles, so their values are stored but cannot be read
 * through data.
 */
#include "QSListModel.h"

#include "QSIdentical.h"

#include <QStringList>

#include <algorithm>

QSListModel::QSListModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

int QSListModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: a valid parent has no children.
    return parent.isValid() ? 0 : m_rows.size();
}

QVariant QSListModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return QVariant();
    const auto it = m_roleNames.constFind(role);
    if (it == m_roleNames.constEnd())
        return QVariant();
    // A row without the role's key gives an invalid QVariant.
    return m_rows.at(index.row()).value(QString::fromUtf8(it.value()));
}

QHash<int, QByteArray> QSListModel::roleNames() const
{
    return m_roleNames;
}

int QSListModel::count() const
{
    return m_rows.size();
}

QVariantMap QSListModel::get(int index) const
{
    // An index out of range gives an empty map.
    return m_rows.value(index);
}

QVariantList QSListModel::storage() const
{
    QVariantList rows;
    rows.reserve(m_rows.size());
    for (const QVariantMap& row : m_rows)
        rows.append(row);
    return rows;
}

void QSListModel::fixRoleNames(const QVariantList& rows)
{
    // Roles are fixed once; keys first seen in later rows add none.
    if (!m_roleNames.isEmpty() || rows.isEmpty())
        return;
    // QVariantMap keeps its keys sorted, so the roles are in key order.
    const QStringList keys = rows.first().toMap().keys();
    for (const QString& key : keys) {
        // For example, keys "id" and "name" get Qt::UserRole and Qt::UserRole + 1.
        const int role = Qt::UserRole + m_roles.size();
        m_roles.insert(key, role);
        m_roleNames.insert(role, key.toUtf8());
    }
}

void QSListModel::insert(int index, const QVariantList& rows)
{
    // An out-of-range index or an empty list is ignored without any signal.
    if (rows.isEmpty() || index < 0 || index > m_rows.size())
        return;
    fixRoleNames(rows);
    beginInsertRows(QModelIndex(), index, index + rows.size() - 1);
    for (int i = 0; i < rows.size(); ++i)
        m_rows.insert(index + i, rows.at(i).toMap());
    endInsertRows();
    emit countChanged();
}

void QSListModel::remove(int index, int count)
{
    if (count <= 0 || index < 0 || index + count > m_rows.size())
        return;
    beginRemoveRows(QModelIndex(), index, index + count - 1);
    m_rows.erase(m_rows.begin() + index, m_rows.begin() + index + count);
    endRemoveRows();
    emit countChanged();
}

void QSListModel::move(int from, int to, int count)
{
    // Both the source block and the block at its destination must lie inside the list.
    if (count <= 0 || from == to || from < 0 || to < 0 || from + count > m_rows.size()
        || to + count > m_rows.size())
        return;
    // Qt names the row before which the block lands, counted before the move.
    const int destination = to > from ? to + count : to;
    // For example, moving 1 row from 0 to 2 in 3 rows tells Qt the destination is 3, and the row
    // ends at index 2.
    beginMoveRows(QModelIndex(), from, from + count - 1, QModelIndex(), destination);
    const QList<QVariantMap> block = m_rows.mid(from, count);
    m_rows.erase(m_rows.begin() + from, m_rows.begin() + from + count);
    for (int i = 0; i < count; ++i)
        m_rows.insert(to + i, block.at(i));
    // The count is unchanged, so countChanged is not emitted.
    endMoveRows();
}

void QSListModel::set(int index, const QVariantMap& row)
{
    if (index < 0 || index >= m_rows.size())
        return;
    QVariantMap& current = m_rows[index];
    QVector<int> changedRoles;
    for (auto it = m_roles.constBegin(); it != m_roles.constEnd(); ++it) {
        // The contains check catches a key that is present with an invalid value on one side and
        // missing on the other, since value() returns an invalid QVariant for both.
        if (!QSIdentical(current.value(it.key()), row.value(it.key()))
            || current.contains(it.key()) != row.contains(it.key()))
            changedRoles.append(it.value());
    }
    // The row is replaced even when no role changed, so keys that are not roles still take their
    // new values.
    current = row;
    if (changedRoles.isEmpty())
        return;
    // Sorted so the roles are reported in ascending order whatever order m_roles iterates in.
    std::sort(changedRoles.begin(), changedRoles.end());
    const QModelIndex modelIndex = this->index(index);
    emit dataChanged(modelIndex, modelIndex, changedRoles);
}
