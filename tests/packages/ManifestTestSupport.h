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

// `count` copies of `item` joined by commas.
QByteArray Repeated(const QByteArray& item, int count);

// A gateway manifest whose "files" hold `elements`.
QByteArray ManifestWithFiles(const QByteArray& elements);

// A gateway manifest with one application file for "main" in "fw.srec",
// whose "info" holds `extra` after its target.
QByteArray ManifestWithInfo(const QByteArray& extra);

// The values of ManifestWithInfo besides those inside `extra`: "type",
// "family" and "files"; the element and its three members; "target" and
// the one member `extra` is.
constexpr int ManifestWithInfoValues = 3 + 4 + 2;

// ManifestWithInfo holding nValues values in all, the most in one list.
QByteArray ManifestOfValues(int nValues);

// A mebibyte of `element`s in "files": a kilobyte or so once compressed.
QByteArray MebibyteOfFiles(const QByteArray& element);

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
