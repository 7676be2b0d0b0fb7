/*
 * Drives the program's QML window the way a user would, for tests. Items are looked up by
 * objectName under the window's content item and clicked through QTest at scene positions. The row
 * and version models passed in give the selection count and the row index of each version.
 * Choosing a version runs OpenEntry, then PickEntry, then WaitForClosedSelector, and Choose chains
 * these three.
 */
#include "PageGestures.h"

#include "FindItem.h"
#include "WaitFor.h"

#include <QSListModel.h>

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

namespace {

using ORV::TestSupport::FindItem;

// Time limit, in milliseconds, for each poll of the window (30 s).
constexpr int GestureTimeoutMs = 30000;

} // namespace

PageGestures::PageGestures(QQuickWindow* pWindow, QSListModel* pRows, QSListModel* pVersions)
    : m_pWindow(pWindow)
    , m_pRows(pRows)
    , m_pVersions(pVersions)
{
}

QQuickItem* PageGestures::Find(const char* szName) const
{
    // The search starts at the window's content item, and the name is read as Latin-1.
    return FindItem(m_pWindow->contentItem(), QString::fromLatin1(szName));
}

void PageGestures::Click(QQuickItem* pItem, QPointF at) const
{
    // Maps the item-local point into scene coordinates, which QTest clicks at on the window;
    // toPoint rounds to whole pixels.
    QTest::mouseClick(m_pWindow, Qt::LeftButton, Qt::NoModifier, pItem->mapToScene(at).toPoint());
}

void PageGestures::ClickCentre(const char* szName) const
{
    QQuickItem* item = Find(szName);
    // For an item 120 by 40, the click lands at (60, 20) inside it.
    Click(item, QPointF(item->width() / 2, item->height() / 2));
}

int PageGestures::SelectedRows() const
{
    int selected = 0;
    for (int i = 0; i < m_pRows->count(); ++i) {
        // A row whose "select" value is missing or not true adds nothing.
        selected += m_pRows->get(i).value("select").toBool() ? 1 : 0;
    }
    return selected;
}

int PageGestures::HeaderState() const
{
    // Returns the check box's checkState as a Qt::CheckState number: 0 unchecked, 1 partly
    // checked, 2 checked.
    return Find("selectAllBox")->property("checkState").toInt();
}

int PageGestures::VersionIndex(const QString& szVersion) const
{
    for (int i = 0; i < m_pVersions->count(); ++i) {
        const QVariantMap version = m_pVersions->get(i).value("version").toMap();
        // Builds "maj.min.rev", so {2, 0, 0} gives "2.0.0"; a missing part reads as 0. The first
        // matching row wins, and -1 means no row matches.
        const QString text = QStringLiteral("%1.%2.%3")
                                 .arg(version.value("maj").toInt())
                                 .arg(version.value("min").toInt())
                                 .arg(version.value("rev").toInt());
        if (text == szVersion) {
            return i;
        }
    }
    return -1;
}

QQuickItem* PageGestures::OpenEntry(const QString& szVersion) const
{
    ClickCentre("versionSelector");
    QObject* popup = Find("versionSelector")->property("popup").value<QObject*>();
    QQuickItem* entry = nullptr;
    WaitFor(
        [&] {
            // The entries list is searched again on each poll, since it can be found only once the
            // popup has built its content.
            QQuickItem* entries =
                FindItem(popup->property("contentItem").value<QQuickItem*>(), QStringLiteral("versionEntries"));
            // Cleared on each poll so that an entry from an earlier poll cannot end the wait.
            entry = nullptr;
            if (popup->property("opened").toBool() && entries) {
                QMetaObject::invokeMethod(entries, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, entry),
                                          Q_ARG(int, VersionIndex(szVersion)));
            }
            return entry != nullptr;
        },
        GestureTimeoutMs);
    // Null when the popup never opened or the entry was never drawn within the time limit.
    return entry;
}

// Left of the trash icon, which deletes instead of choosing.
void PageGestures::PickEntry(QQuickItem* pEntry) const
{
    // Clicks 20 px in from the entry's left edge, halfway down.
    Click(pEntry, QPointF(20, pEntry->height() / 2));
}

bool PageGestures::WaitForClosedSelector() const
{
    QObject* popup = Find("versionSelector")->property("popup").value<QObject*>();
    // Waits on "visible" rather than "opened", so the popup's closing counts as done only once it
    // is hidden.
    return WaitFor([&] { return !popup->property("visible").toBool(); }, GestureTimeoutMs);
}

bool PageGestures::Choose(const QString& szVersion) const
{
    QQuickItem* entry = OpenEntry(szVersion);
    // Nothing is clicked when the entry never appeared.
    if (!entry) {
        return false;
    }
    PickEntry(entry);
    return WaitForClosedSelector();
}
