/*
 * Counts each call to get() in a mutable counter, since get is const. QML tests can read the count
 * and reset it through the reads property.
 */
#include "CountingListModel.h"

namespace ORV::Test {

CountingListModel::CountingListModel(QObject* parent)
    : QSListModel(parent)
{
}

QVariantMap CountingListModel::get(int index) const
{
    ++m_reads;
    return QSListModel::get(index);
}

int CountingListModel::reads() const
{
    return m_reads;
}

void CountingListModel::setReads(int reads)
{
    m_reads = reads;
}

} // namespace ORV::Test
