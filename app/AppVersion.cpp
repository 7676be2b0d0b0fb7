/*
 * Returns fixed version facts from file-local constants, and turns the compiler's __DATE__ and
 * __TIME__ texts into a build date-time.
 */
#include "AppVersion.h"

#include <QLocale>
#include <QTime>

namespace {
const QString OrganizationDomain = QStringLiteral("orv.com");
const QString Version = QStringLiteral("0.1.1.0");
const QString BuiltWithQt = QStringLiteral("5.15.0");
const QString Copyright = QStringLiteral("Copyright \u00a9 2021 ORV. All rights reserved.");
} // namespace

AppVersion::AppVersion(QObject* parent)
    : QObject(parent)
{
}

QString AppVersion::VersionFull() const
{
    return Version;
}

QDateTime AppVersion::BuildDate() const
{
    return ParseBuildDate(QStringLiteral(__DATE__), QStringLiteral(__TIME__));
}

QDateTime AppVersion::ParseBuildDate(const QString& szDate, const QString& szTime)
{
    // __DATE__ pads a single-digit day with an extra space, and simplified() collapses it so the
    // "MMM d yyyy" format matches. The en_US locale keeps the month names parseable whatever the
    // system locale is.
    const QDate date = QLocale(QStringLiteral("en_US")).toDate(szDate.simplified(), QStringLiteral("MMM d yyyy"));
    const QTime time = QTime::fromString(szTime, QStringLiteral("hh:mm:ss"));
    return QDateTime(date, time, Qt::LocalTime);
}

QString AppVersion::QtVersion() const
{
    return BuiltWithQt;
}

QString AppVersion::CopyrightString() const
{
    return Copyright;
}

QString AppVersion::OrganizationName() const
{
    // Returns the domain constant; AppMain passes it to Qt as the organization name.
    return OrganizationDomain;
}
