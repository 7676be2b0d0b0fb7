#pragma once

#include <QSListModel.h>

namespace ORV::Test {

// A list model that counts the rows read through get(), as QML reads them.
class CountingListModel : public QSListModel
{
    Q_OBJECT
    Q_PROPERTY(int reads READ reads WRITE setReads)

public:
    explicit CountingListModel(QObject* parent = nullptr);

    Q_INVOKABLE QVariantMap get(int index) const;

    int reads() const;
    void setReads(int reads);

private:
    mutable int m_reads = 0;
};

} // namespace ORV::Test
