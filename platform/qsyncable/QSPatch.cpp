/*
 * Builds patches through named constructors only, each setting the type, the from and to indices,
 * the count and, for inserts and updates, the row data; the getters return those fields unchanged.
 */
#include "QSPatch.h"

QSPatch QSPatch::insert(int index, const QVariantList& rows)
{
    QSPatch patch;
    patch.m_type = Insert;
    patch.m_from = index;
    patch.m_to = index;
    // An insert's count is the number of rows it carries, so an empty list gives a patch of count
    // zero.
    patch.m_count = rows.size();
    patch.m_rows = rows;
    return patch;
}

QSPatch QSPatch::remove(int index, int count)
{
    QSPatch patch;
    patch.m_type = Remove;
    patch.m_from = index;
    patch.m_to = index;
    patch.m_count = count;
    return patch;
}

QSPatch QSPatch::move(int from, int to, int count)
{
    QSPatch patch;
    patch.m_type = Move;
    patch.m_from = from;
    patch.m_to = to;
    patch.m_count = count;
    return patch;
}

QSPatch QSPatch::update(int index, const QVariantMap& row)
{
    QSPatch patch;
    patch.m_type = Update;
    patch.m_from = index;
    patch.m_to = index;
    patch.m_count = 1;
    patch.m_rows = {row};
    return patch;
}

QSPatch::Type QSPatch::type() const
{
    return m_type;
}

int QSPatch::from() const
{
    return m_from;
}

int QSPatch::to() const
{
    return m_to;
}

int QSPatch::count() const
{
    return m_count;
}

QVariantList QSPatch::rows() const
{
    return m_rows;
}
