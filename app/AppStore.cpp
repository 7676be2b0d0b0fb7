#include "AppStore.h"

#include "AppActionTypes.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QtConcurrent>

namespace ORV {

namespace {

#ifdef Q_OS_WIN
const QString MaintenanceToolName = QStringLiteral("maintenancetool.exe");
#else
const QString MaintenanceToolName = QStringLiteral("maintenancetool");
#endif
const QStringList CheckUpdatesArguments = {QStringLiteral("--checkupdates")};
const QStringList UpdaterArguments = {QStringLiteral("--updater")};
constexpr int CheckTimeoutMs = 30000;
// How soon a running check notices that the store has gone.
constexpr int StopPollMs = 100;

void WarnMissingTool(const QString& szPath)
{
    qWarning().nospace() << szPath << " does not exist.";
}

// Keeps the first part of what the tool wrote and drops the rest, so that Qt's
// buffer never holds more than one read.
void KeepOutput(QProcess& tool, QByteArray& output)
{
    const qint64 room = AppStore::MaxToolOutputBytes - output.size();
    if (room > 0) {
        output += tool.read(room);
    }
    tool.skip(tool.bytesAvailable());
}

} // namespace

AppStore::AppStore(QObject* parent)
    : QFStore(parent)
    , deviceStoreRoot(new DeviceStoreRoot(this))
    , packageStore(new FwPackageStore(this))
    , checkStop(QSharedPointer<std::atomic<bool>>::create(false))
{
    deviceStoreRoot->SetFwPackageStore(packageStore);
    emit devicesChanged();
    emit fwPackagesChanged();
    connect(this, &QFStore::dispatched, this, &AppStore::onDispatched);
    connect(&checkWatcher, &QFutureWatcherBase::finished, this, &AppStore::onCheckForAppUpdateFinished);
}

AppStore::~AppStore()
{
    // Its result would never be delivered now.
    checkStop->store(true);
}

DeviceStoreRoot* AppStore::devices() const
{
    return deviceStoreRoot.data();
}

FwPackageStore* AppStore::fwPackages() const
{
    return packageStore.data();
}

bool AppStore::isAppUpdateAvailble() const
{
    return appUpdateAvailable;
}

QString AppStore::MaintenanceToolPath()
{
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(MaintenanceToolName);
}

void AppStore::onDispatched(QString type, QJSValue)
{
    if (type == ActionType::CheckForAppUpdate) {
        StartUpdateCheck();
    }
}

void AppStore::StartUpdateCheck()
{
    if (checkWatcher.isRunning()) {
        return;
    }
    // The path is taken here: the application object belongs to this thread.
    checkWatcher.setFuture(QtConcurrent::run(
        [szToolPath = MaintenanceToolPath(), stop = checkStop] { return RunUpdateCheck(szToolPath, *stop); }));
}

bool AppStore::RunUpdateCheck(const QString& szToolPath, const std::atomic<bool>& fStop)
{
    if (!QFileInfo::exists(szToolPath)) {
        WarnMissingTool(szToolPath);
        return false;
    }
    QProcess tool;
    // Nothing reads the tool's errors; a pipe that nobody empties would keep them all.
    tool.setStandardErrorFile(QProcess::nullDevice());
    QByteArray output;
    QElapsedTimer clock;
    clock.start();
    tool.start(szToolPath, CheckUpdatesArguments);
    while (tool.state() != QProcess::NotRunning && !fStop && clock.elapsed() < CheckTimeoutMs) {
        tool.waitForReadyRead(static_cast<int>(qMin<qint64>(StopPollMs, CheckTimeoutMs - clock.elapsed())));
        KeepOutput(tool, output);
    }
    KeepOutput(tool, output);
    const bool fEnded = tool.state() == QProcess::NotRunning;
    if (!fEnded) {
        // A hung tool is judged by what it wrote so far, and must not outlive its process object.
        tool.kill();
        tool.waitForFinished(-1);
    }
    if (fStop || (fEnded && tool.exitStatus() != QProcess::NormalExit) || output.isEmpty()) {
        return false;
    }
    // The size is passed on: the text may hold NUL bytes.
    qInfo() << QString::fromLocal8Bit(output.constData(), output.size());
    return true;
}

void AppStore::onCheckForAppUpdateFinished()
{
    const bool fAvailable = checkWatcher.result();
    if (fAvailable != appUpdateAvailable) {
        appUpdateAvailable = fAvailable;
        emit isAppUpdateAvailableChanged();
    }
    qInfo() << "Application update available = " << appUpdateAvailable;
}

bool AppStore::StartAppUpdate()
{
    const QString path = MaintenanceToolPath();
    if (!QFileInfo::exists(path)) {
        WarnMissingTool(path);
        return false;
    }
    return QProcess::startDetached(path, UpdaterArguments);
}

} // namespace ORV
