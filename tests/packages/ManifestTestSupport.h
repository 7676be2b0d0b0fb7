#pragma once

#include "FwManifest.h"

#include <QByteArray>
#include <QStringList>
#include <QVariantMap>

// Loads bytes the way the package store hands them over: a buffer not yet open.
bool LoadManifest(ORV::FwManifest& manifest, const QByteArray& bytes);

// The row with every "uuid" removed, so rows of separate loads compare equal.
QVariantMap WithoutUuids(const QVariantMap& row);

// Every "uuid" of a row: the manifest's, the version's, then the files'.
QStringList UuidsOf(const QVariantMap& row);

// Collects Qt's warnings while it lives.
class WarningCollector
{
public:
    WarningCollector();
    ~WarningCollector();
    WarningCollector(const WarningCollector&) = delete;
    WarningCollector& operator=(const WarningCollector&) = delete;

    QStringList Warnings() const;
};
