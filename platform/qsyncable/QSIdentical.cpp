/*
 * Compares two variants by exact type first and then by value, recursing into maps, hashes and
 * lists so nested values follow the same type rule; any other type uses QVariant's own equality
 * once the types agree.
 */
#include "QSIdentical.h"

#include <QVariantHash>
#include <QVariantList>
#include <QVariantMap>

namespace {

template <typename Map>
bool IdenticalMaps(const Map& a, const Map& b)
{
    // The sizes are compared first, so looking up only a's keys in b also proves that b has no
    // extra keys.
    if (a.size() != b.size())
        return false;
    for (auto it = a.constBegin(); it != a.constEnd(); ++it) {
        const auto other = b.constFind(it.key());
        if (other == b.constEnd() || !QSIdentical(it.value(), other.value()))
            return false;
    }
    return true;
}

} // namespace

bool QSIdentical(const QVariant& a, const QVariant& b)
{
    // Differing types are never identical, even when QVariant would convert one into the other.
    if (a.userType() != b.userType())
        return false;
    switch (a.userType()) {
    case QMetaType::QVariantMap:
        return IdenticalMaps(a.toMap(), b.toMap());
    case QMetaType::QVariantHash:
        return IdenticalMaps(a.toHash(), b.toHash());
    case QMetaType::QVariantList: {
        const QVariantList left = a.toList();
        const QVariantList right = b.toList();
        if (left.size() != right.size())
            return false;
        for (int i = 0; i < left.size(); ++i) {
            if (!QSIdentical(left.at(i), right.at(i)))
                return false;
        }
        return true;
    }
    default:
        return a == b;
    }
}
