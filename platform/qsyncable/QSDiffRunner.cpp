#include "QSDiffRunner.h"

#include "QSIdentical.h"
#include "QSListModel.h"

#include <QHash>
#include <QStringList>
#include <QVector>

namespace {

// Index of each key's first row; rows without a key, and repeats, are left out.
QHash<QString, int> FirstIndexByKey(const QVariantList& rows, const QString& keyField)
{
    QHash<QString, int> result;
    if (keyField.isEmpty())
        return result;
    for (int i = 0; i < rows.size(); ++i) {
        const QVariantMap row = rows.at(i).toMap();
        const auto it = row.constFind(keyField);
        if (it != row.constEnd() && !result.contains(it->toString()))
            result.insert(it->toString(), i);
    }
    return result;
}

} // namespace

QString QSDiffRunner::keyField() const
{
    return m_keyField;
}

void QSDiffRunner::setKeyField(const QString& keyField)
{
    m_keyField = keyField;
}

QSPatchSet QSDiffRunner::compare(const QVariantList& from, const QVariantList& to) const
{
    const QHash<QString, int> fromIndex = FirstIndexByKey(from, m_keyField);
    const QHash<QString, int> toIndex = FirstIndexByKey(to, m_keyField);

    // For each row, the index of the row with its key in the other list, or -1.
    QVector<int> fromMatch(from.size(), -1);
    QVector<int> toMatch(to.size(), -1);
    for (auto it = fromIndex.constBegin(); it != fromIndex.constEnd(); ++it) {
        const auto match = toIndex.constFind(it.key());
        if (match != toIndex.constEnd()) {
            fromMatch[it.value()] = match.value();
            toMatch[match.value()] = it.value();
        }
    }

    QSPatchSet patches;

    // Removals from the back, so each index holds when it is applied.
    for (int i = from.size() - 1; i >= 0;) {
        if (fromMatch.at(i) >= 0) {
            --i;
            continue;
        }
        const int last = i;
        while (i >= 0 && fromMatch.at(i) < 0)
            --i;
        patches.append(QSPatch::remove(i + 1, last - i));
    }

    // Surviving rows (by their index in `to`) brought into the new order,
    // moving runs that are already in order as one block.
    QVector<int> current;
    for (int i = 0; i < from.size(); ++i) {
        if (fromMatch.at(i) >= 0)
            current.append(fromMatch.at(i));
    }
    QVector<int> target;
    for (int i = 0; i < to.size(); ++i) {
        if (toMatch.at(i) >= 0)
            target.append(i);
    }
    for (int pos = 0; pos < target.size(); ++pos) {
        if (current.at(pos) == target.at(pos))
            continue;
        const int source = current.indexOf(target.at(pos), pos + 1);
        int count = 1;
        while (pos + count < target.size() && source + count < current.size()
               && current.at(source + count) == target.at(pos + count))
            ++count;
        patches.append(QSPatch::move(source, pos, count));
        const QVector<int> block = current.mid(source, count);
        current.remove(source, count);
        for (int i = 0; i < count; ++i)
            current.insert(pos + i, block.at(i));
    }

    // New rows, with their neighbours in place, in runs.
    for (int i = 0; i < to.size();) {
        if (toMatch.at(i) >= 0) {
            ++i;
            continue;
        }
        const int first = i;
        QVariantList rows;
        while (i < to.size() && toMatch.at(i) < 0)
            rows.append(to.at(i++));
        patches.append(QSPatch::insert(first, rows));
    }

    for (int i = 0; i < to.size(); ++i) {
        if (toMatch.at(i) >= 0 && !QSIdentical(from.at(toMatch.at(i)), to.at(i)))
            patches.append(QSPatch::update(i, to.at(i).toMap()));
    }
    return patches;
}

void QSDiffRunner::patch(QSListModel* pModel, const QSPatchSet& patches) const
{
    if (!pModel)
        return;
    for (const QSPatch& patch : patches) {
        switch (patch.type()) {
        case QSPatch::Insert:
            pModel->insert(patch.from(), patch.rows());
            break;
        case QSPatch::Remove:
            pModel->remove(patch.from(), patch.count());
            break;
        case QSPatch::Move:
            pModel->move(patch.from(), patch.to(), patch.count());
            break;
        case QSPatch::Update:
            pModel->set(patch.from(), patch.rows().value(0).toMap());
            break;
        }
    }
}
