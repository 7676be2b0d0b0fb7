/*
 * Gives the QML under test a version object whose five constant properties each return a fixed
 * value, so any text built from them comes out the same on every run.
 */
#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>

namespace ORV::Test {

// The version object with fixed texts and a build on 1 December 2021, 10:36:38.
class FakeAppVersion : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString VersionFull READ VersionFull CONSTANT)
    Q_PROPERTY(QDateTime BuildDate READ BuildDate CONSTANT)
    Q_PROPERTY(QString QtVersion READ QtVersion CONSTANT)
    Q_PROPERTY(QString CopyrightString READ CopyrightString CONSTANT)
    Q_PROPERTY(QString OrganizationName READ OrganizationName CONSTANT)

public:
    using QObject::QObject;

    QString VersionFull() const { return QStringLiteral("0.1.1.0"); }
    // No time spec is passed, so this is a local time, and it keeps the wall-clock reading
    // 10:36:38 whatever the machine's zone.
    QDateTime BuildDate() const { return QDateTime(QDate(2021, 12, 1), QTime(10, 36, 38)); }
    QString QtVersion() const { return QStringLiteral("5.15.0"); }
    QString CopyrightString() const { return QStringLiteral("Copyright (c) 2021 Test Maker"); }
    QString OrganizationName() const { return QStringLiteral("orv-test.example"); }
};

} // namespace ORV::Test
