/*
 * Runs the real start-up through RunStartUpUntil and polls until an exposed Quick window contains
 * an item named "versionSelector". It then prints the versions that item's model lists, joined by
 * commas, and quits. A window with no selector simply counts as not ready yet.
 */
#include "FindItem.h"
#include "StartUpProbe.h"

#include <QSListModel.h>

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStringList>

#include <cstdio>

// Runs the program's own start-up and, as soon as its window shows, writes
// the versions the version selector lists on its standard output
// ("listed 1.0.0,2.0.0") and ends.
namespace {

using ORV::TestSupport::FindItem;

// If this limit passes, RunStartUpUntil returns 3 instead of the program's own result.
constexpr qint64 StartLimitMs = 20000;

QQuickWindow* ShownWindow()
{
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
        // Requires the window to be exposed, not merely visible, before its items are searched.
        if (auto* quick = qobject_cast<QQuickWindow*>(window); quick && quick->isExposed()) {
            return quick;
        }
    }
    return nullptr;
}

// Formats each row's version map as maj.min.rev, so maj 2, min 0, rev 0 gives "2.0.0". If the
// selector has no QSListModel as its model, the list is empty and the output is just "listed ".
QStringList ListedVersions(QQuickItem* selector)
{
    QStringList versions;
    auto* model = qobject_cast<QSListModel*>(selector->property("model").value<QObject*>());
    for (int i = 0; model && i < model->count(); ++i) {
        const QVariantMap version = model->get(i).value(QStringLiteral("version")).toMap();
        versions.append(QStringLiteral("%1.%2.%3")
                            .arg(version.value("maj").toUInt())
                            .arg(version.value("min").toUInt())
                            .arg(version.value("rev").toUInt()));
    }
    return versions;
}

} // namespace

int main(int argc, char* argv[])
{
    return RunStartUpUntil(argc, argv, StartLimitMs, [] {
        QQuickWindow* window = ShownWindow();
        QQuickItem* selector = window ? FindItem(window->contentItem(), QStringLiteral("versionSelector")) : nullptr;
        // Returning false makes the helper look again after its next 20 ms tick.
        if (!selector) {
            return false;
        }
        std::printf("listed %s\n", qPrintable(ListedVersions(selector).join(',')));
        std::fflush(stdout);
        // Ends the start-up's event loop, so the process exits with the program's own result.
        QCoreApplication::quit();
        return true;
    });
}
