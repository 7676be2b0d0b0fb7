#pragma once

#include <QPointF>
#include <QString>

class QQuickItem;
class QQuickWindow;
class QSListModel;

// The program's main window and the gestures a user makes on it, found by
// the objectNames the tests use.
class PageGestures
{
public:
    PageGestures(QQuickWindow* pWindow, QSListModel* pRows, QSListModel* pVersions);

    void ClickCentre(const char* szName) const;
    int SelectedRows() const;
    int HeaderState() const;

    // Opens the version selector; the entry of that version once it is
    // drawn, or null.
    QQuickItem* OpenEntry(const QString& szVersion) const;
    void PickEntry(QQuickItem* pEntry) const;
    bool WaitForClosedSelector() const;
    bool Choose(const QString& szVersion) const;

private:
    QQuickItem* Find(const char* szName) const;
    void Click(QQuickItem* pItem, QPointF at) const;
    int VersionIndex(const QString& szVersion) const;

    QQuickWindow* m_pWindow;
    QSListModel* m_pRows;
    QSListModel* m_pVersions;
};
