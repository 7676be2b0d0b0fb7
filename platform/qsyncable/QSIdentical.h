#pragma once

#include <QVariant>

// Whether two values are the same value of the same type. Qt 5's QVariant
// equality converts ("2" equals 2, true equals 1), which would hide a change of
// type alone; maps and lists are compared element by element in the same way.
bool QSIdentical(const QVariant& a, const QVariant& b);
