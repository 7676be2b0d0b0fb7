/*
 * Exercises FwPackageList, which keeps firmware manifests under package file names and looks them
 * up by manifest uuid. Manifests are built from JSON through LoadManifest and inserted under names
 * such as "one.fpk"; lookups by uuid then return the file name, family, version text and
 * update-file map. The tests pin down several rules: uuids and file names match case-sensitively,
 * and a second Insert under a name replaces the first. Manifests() lists entries in file-name
 * order, and every copy of a list shares one set of entries.
 */
#include "FwPackageList.h"
#include "ManifestTestSupport.h"

#include <gtest/gtest.h>

using namespace ORV;

namespace {

// Records a non-fatal failure when the JSON does not load but still returns the manifest, so the
// calling test goes on and reports its own checks.
FwManifest Manifest(const QByteArray& json)
{
    FwManifest manifest;
    EXPECT_TRUE(LoadManifest(manifest, json));
    return manifest;
}

// Only the major version and the single "main" entry vary, with minor 4 and rev 2 fixed, so the
// version text reads "N.4.2". The tests give each call distinct arguments and rely on the results
// having distinct uuids.
FwManifest Gateway(int nMajor, const QString& szEntry)
{
    return Manifest(QStringLiteral(R"({"type": 1, "family": "VESK Gateway", "version": {"major": %1, "minor": 4, "rev": 2},
        "files": [{"type": "application", "name": "%2", "info": {"target": "main"}}]})")
                        .arg(nMajor)
                        .arg(szEntry)
                        .toUtf8());
}

// Keeps the order of aManifests, so comparing the result checks both membership and ordering.
QStringList UuidsOf(const QList<FwManifest>& aManifests)
{
    QStringList aUuids;
    for (const FwManifest& manifest : aManifests)
        aUuids.append(manifest.GetUuid());
    return aUuids;
}

TEST(FwPackageListTest, LooksUpByManifestUuid)
{
    FwPackageList list;
    const FwManifest first = Gateway(1, "one.s19");
    const FwManifest second = Gateway(2, "two.s19");
    list.Insert("one.fpk", first);
    list.Insert("two.fpk", second);

    EXPECT_EQ(list.GetFileName(second.GetUuid()), "two.fpk");
    EXPECT_EQ(list.GetFamily(second.GetUuid()), "VESK Gateway");
    EXPECT_EQ(list.GetVersionText(second.GetUuid()), "2.4.2");
    EXPECT_EQ(list.GetUpdateFiles(second.GetUuid()), (UpdateEntryMap { { "main", "two.s19" } }));
    EXPECT_EQ(list.GetFileName(first.GetUuid()), "one.fpk");
    EXPECT_EQ(list.GetVersionText(first.GetUuid()), "1.4.2");
}

TEST(FwPackageListTest, UnknownEmptyOrUpperCasedUuidFindsNothing)
{
    FwPackageList list;
    const FwManifest manifest = Gateway(1, "one.s19");
    list.Insert("one.fpk", manifest);
    // Without a letter in the uuid, toUpper would return the same string and the upper-case lookup
    // below would prove nothing.
    ASSERT_NE(manifest.GetUuid(), manifest.GetUuid().toUpper()) << "the uuid holds letters";

    // A default manifest's uuid, a null string, an empty string and the upper-cased uuid must all
    // miss: each string getter returns a null QString, not merely an empty one.
    for (const QString& szUuid : { FwManifest().GetUuid(), QString(), QString(""), manifest.GetUuid().toUpper() }) {
        EXPECT_TRUE(list.GetFileName(szUuid).isNull());
        EXPECT_TRUE(list.GetFamily(szUuid).isNull());
        EXPECT_TRUE(list.GetVersionText(szUuid).isNull());
        EXPECT_TRUE(list.GetUpdateFiles(szUuid).isEmpty());
    }
}

TEST(FwPackageListTest, InsertUnderAnExistingNameReplaces)
{
    FwPackageList list;
    const FwManifest old = Gateway(1, "one.s19");
    const FwManifest replacement = Gateway(3, "three.s19");
    list.Insert("package.fpk", old);
    list.Insert("package.fpk", replacement);

    // The old entry is dropped rather than kept beside the new one, so its uuid no longer
    // resolves.
    EXPECT_EQ(list.Manifests().size(), 1);
    EXPECT_TRUE(list.GetFileName(old.GetUuid()).isNull());
    EXPECT_EQ(list.GetFileName(replacement.GetUuid()), "package.fpk");
    EXPECT_EQ(list.GetVersionText(replacement.GetUuid()), "3.4.2");
}

TEST(FwPackageListTest, RemoveReportsWhetherTheNameWasThere)
{
    FwPackageList list;
    const FwManifest manifest = Gateway(1, "one.s19");
    list.Insert("one.fpk", manifest);

    EXPECT_FALSE(list.Remove("missing.fpk"));
    // File names are matched case-sensitively for removal too, so "ONE.fpk" leaves "one.fpk" in
    // place.
    EXPECT_FALSE(list.Remove("ONE.fpk"));
    EXPECT_EQ(list.GetFileName(manifest.GetUuid()), "one.fpk");
    EXPECT_TRUE(list.Remove("one.fpk"));
    EXPECT_TRUE(list.Manifests().isEmpty());
    EXPECT_TRUE(list.GetFileName(manifest.GetUuid()).isNull());
    EXPECT_FALSE(list.Remove("one.fpk"));
}

TEST(FwPackageListTest, ManifestsComeInFileNameOrderUpperCaseFirst)
{
    FwPackageList list;
    EXPECT_TRUE(list.Manifests().isEmpty());
    const FwManifest lower = Gateway(1, "a");
    const FwManifest upper = Gateway(2, "b");
    const FwManifest digit = Gateway(3, "c");
    const FwManifest later = Gateway(4, "d");
    list.Insert("b.fpk", later);
    list.Insert("alpha.fpk", lower);
    list.Insert("Zulu.fpk", upper);
    list.Insert("9.fpk", digit);

    // The order follows character codes, not insertion: "9.fpk" < "Zulu.fpk" < "alpha.fpk" <
    // "b.fpk", because digits sort before upper case and upper case before lower case.
    EXPECT_EQ(UuidsOf(list.Manifests()),
        (QStringList { digit.GetUuid(), upper.GetUuid(), lower.GetUuid(), later.GetUuid() }));
}

TEST(FwPackageListTest, FirstFileNameWinsWhenAManifestIsStoredTwice)
{
    FwPackageList list;
    const FwManifest manifest = Gateway(1, "one.s19");
    list.Insert("b.fpk", manifest);
    list.Insert("a.fpk", manifest);
    // "a.fpk" is returned although it was inserted last: with one manifest under two names, the
    // lookup yields the name that sorts first.
    EXPECT_EQ(list.GetFileName(manifest.GetUuid()), "a.fpk");
}

TEST(FwPackageListTest, ChangesAreSeenThroughEveryCopy)
{
    FwPackageList list;
    // Both a copy-constructed and a copy-assigned handle are made before any insert, so the shared
    // state must already exist in an empty list.
    FwPackageList copy = list;
    FwPackageList assigned;
    assigned = copy;
    const FwManifest first = Gateway(1, "one.s19");
    const FwManifest second = Gateway(2, "two.s19");

    copy.Insert("one.fpk", first);
    EXPECT_EQ(list.GetFileName(first.GetUuid()), "one.fpk");
    EXPECT_EQ(assigned.GetFileName(first.GetUuid()), "one.fpk");

    list.Insert("two.fpk", second);
    EXPECT_TRUE(assigned.Remove("one.fpk"));
    // After one insert and one removal through different handles, all three handles must list
    // exactly the same single manifest.
    for (const FwPackageList& handle : { list, copy, assigned })
        EXPECT_EQ(UuidsOf(handle.Manifests()), QStringList { second.GetUuid() });
}

} // namespace
