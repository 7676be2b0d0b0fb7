#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QVariantList>
#include <QVariantMap>

// A list model whose rows are maps. Its role names are the keys of the first
// row it ever receives and never change afterwards, so views keep their roles.
class QSListModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    explicit QSListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const;
    // The row at that index; an empty map outside the rows.
    Q_INVOKABLE QVariantMap get(int index) const;

    // The rows, each a QVariantMap, in model order.
    QVariantList storage() const;

    // Edits the diff runner applies; each is reported as such, never as a reset.
    void insert(int index, const QVariantList& rows);
    void remove(int index, int count);
    void move(int from, int to, int count);
    void set(int index, const QVariantMap& row);

signals:
    void countChanged();

private:
    void fixRoleNames(const QVariantList& rows);

    QList<QVariantMap> m_rows;
    QHash<int, QByteArray> m_roleNames;
    QHash<QString, int> m_roles;
};
