#pragma once
// A list of n values made so that a failed allocation throws std::bad_alloc,
// which a load catches to refuse a file that does not fit in memory. Qt 6.4's
// sized constructors (QList(n), QList(n, value)) do not check the allocation
// and write through the null pointer instead; resize() checks it.

#include <QList>

template <class T>
QList<T> sized_list(qsizetype n, const T& value = T())
{
    QList<T> list;
    list.resize(n, value);
    return list;
}
