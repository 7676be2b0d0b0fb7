#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>

// The program's version facts for the help page.
class AppVersion : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString VersionFull READ VersionFull)
    Q_PROPERTY(QDateTime BuildDate READ BuildDate)
    Q_PROPERTY(QString QtVersion READ QtVersion)
    Q_PROPERTY(QString CopyrightString READ CopyrightString)
    Q_PROPERTY(QString OrganizationName READ OrganizationName)

public:
    explicit AppVersion(QObject* parent = nullptr);

    QString VersionFull() const;
    QDateTime BuildDate() const;
    QString QtVersion() const;
    QString CopyrightString() const;
    QString OrganizationName() const;

    // The build's compile date and time texts ("Dec  1 2021", "10:36:38") as one local date-time.
    static QDateTime ParseBuildDate(const QString& szDate, const QString& szTime);
};
