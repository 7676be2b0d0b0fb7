/*
 * Checks how FwManifest turns JSON bytes into a row of type, family, version and file records,
 * when it warns, and that it keeps its state when it rejects input. Table-driven cases load the
 * bytes through LoadManifest while a WarningCollector listens. Each case then compares the row
 * with its uuids stripped, the version text, the family, and the map of update files. Further
 * tables probe the limits on files and values, and the byte-order-mark and locale rules for
 * decoding text. Single tests cover uuid creation, appending on a second load, the version block
 * shared between copies, FwVersion text and equality, and FwFile copies.
 */
#include "FwFile.h"
#include "FwManifest.h"
#include "ManifestTestSupport.h"

#include <QBuffer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QRegularExpression>
#include <QSet>
#include <QTextCodec>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

using namespace ORV;

namespace {

// An expected file record: type, name and info map, without the uuid the real row also carries.
QVariantMap File(const QString& szType, const QString& szName, const QVariantMap& info = {})
{
    return { { "type", szType }, { "name", szName }, { "info", info } };
}

// The expected row uses the keys "maj", "min" and "rev", while the JSON input uses "major",
// "minor" and "rev", as the Complete case shows.
QVariantMap Row(quint32 nType, const QString& szFamily, quint32 nMajor, quint32 nMinor, quint32 nRev,
    const QVariantList& aFiles = {})
{
    return {
        { "type", nType },
        { "family", szFamily },
        { "version", QVariantMap { { "maj", nMajor }, { "min", nMinor }, { "rev", nRev } } },
        { "files", aFiles },
    };
}

// One table row: the JSON bytes, whether they load, and whether exactly one parse warning is
// expected. For a load, it also holds the expected row, version text and update-file map.
struct ManifestCase
{
    const char* szLabel;
    QByteArray json;
    bool fLoads;
    bool fWarns;
    QVariantMap row; // without uuids; only when it loads
    QString szVersionText;
    UpdateEntryMap updateFiles;
};

// gtest prints a parameter through this overload, so failures name the case label instead of
// dumping its bytes.
void PrintTo(const ManifestCase& manifestCase, std::ostream* pStream)
{
    *pStream << manifestCase.szLabel;
}

// The info map of Complete's application file. The "extra" key shows that info is kept whole, not
// only its target.
const QVariantMap MainInfo { { "target", "main" }, { "extra", 5 } };

// Rules the cases encode. A missing "type" or a non-object top level is rejected without a
// warning; invalid JSON is rejected with one. Any other value converts: -1 wraps to 4294967295,
// 2.6 rounds to 3, true gives 1, "7" gives 7, and "seven" or an object gives 0. Only files typed
// exactly "application" feed the update map, keyed by info.target, with a later target replacing
// an earlier one.
const ManifestCase ManifestCases[] = {
    { "Complete",
        R"({"type": 2, "family": "VESK Gateway", "version": {"major": 1, "minor": 10, "rev": 3},
            "files": [{"type": "application", "name": "fw/main.s19", "info": {"target": "main", "extra": 5}},
                      {"type": "readme", "name": "notes.txt"}]})",
        true, false,
        Row(2, "VESK Gateway", 1, 10, 3, { File("application", "fw/main.s19", MainInfo), File("readme", "notes.txt") }),
        "1.10.3", { { "main", "fw/main.s19" } } },
    { "MissingTypeRejectedSilently", R"({"family": "VESK Gateway", "version": {"major": 1}})", false, false, {}, {}, {} },
    { "NullTypeLoads", R"({"type": null})", true, false, Row(0, "", 0, 0, 0), "0.0.0", {} },
    { "TypeAsText", R"({"type": "7"})", true, false, Row(7, "", 0, 0, 0), "0.0.0", {} },
    { "TypeAsOtherText", R"({"type": "seven"})", true, false, Row(0, "", 0, 0, 0), "0.0.0", {} },
    { "TypeMinusOneWraps", R"({"type": -1})", true, false, Row(4294967295u, "", 0, 0, 0), "0.0.0", {} },
    { "TypeTrue", R"({"type": true})", true, false, Row(1, "", 0, 0, 0), "0.0.0", {} },
    { "TypeFractionRounds", R"({"type": 2.6})", true, false, Row(3, "", 0, 0, 0), "0.0.0", {} },
    { "TypeAsObject", R"({"type": {"a": 1}})", true, false, Row(0, "", 0, 0, 0), "0.0.0", {} },
    { "PartialVersion", R"({"type": 1, "version": {"major": 1, "minor": 2}})", true, false, Row(1, "", 1, 2, 0), "1.2.0", {} },
    { "VersionAsText", R"({"type": 1, "version": "1.2.3"})", true, false, Row(1, "", 0, 0, 0), "0.0.0", {} },
    { "MajorMinusOne", R"({"type": 1, "version": {"major": -1}})", true, false, Row(1, "", 4294967295u, 0, 0),
        "4294967295.0.0", {} },
    { "VersionNumbersAsText", R"({"type": 1, "version": {"major": "3", "minor": "x", "rev": false}})", true, false,
        Row(1, "", 3, 0, 0), "3.0.0", {} },
    { "FamilyOfOtherTypes", R"({"type": 1, "family": 5})", true, false, Row(1, "5", 0, 0, 0), "0.0.0", {} },
    { "FamilyTrue", R"({"type": 1, "family": true})", true, false, Row(1, "true", 0, 0, 0), "0.0.0", {} },
    { "FamilyNull", R"({"type": 1, "family": null})", true, false, Row(1, "", 0, 0, 0), "0.0.0", {} },
    { "FamilyArray", R"({"type": 1, "family": ["a"]})", true, false, Row(1, "", 0, 0, 0), "0.0.0", {} },
    { "NonObjectFileElements", R"({"type": 1, "files": [5, "text", null, {"type": "application", "name": "a.s19"}]})",
        true, false, Row(1, "", 0, 0, 0, { File("", ""), File("", ""), File("", ""), File("application", "a.s19") }),
        "0.0.0", { { "", "a.s19" } } },
    { "FilesAsObject", R"({"type": 1, "files": {"type": "application"}})", true, false, Row(1, "", 0, 0, 0), "0.0.0", {} },
    { "FileFieldsOfOtherTypes", R"({"type": 1, "files": [{"type": 1, "name": 12, "info": "main"}]})", true, false,
        Row(1, "", 0, 0, 0, { File("1", "12") }), "0.0.0", {} },
    { "ApplicationWithoutTargetUsesEmptyText",
        R"({"type": 1, "files": [{"type": "application", "name": "a.s19", "info": {"other": 1}}]})", true, false,
        Row(1, "", 0, 0, 0, { File("application", "a.s19", { { "other", 1 } }) }), "0.0.0", { { "", "a.s19" } } },
    { "LaterOfTwoTargetsWins",
        R"({"type": 1, "files": [{"type": "application", "name": "old.s19", "info": {"target": "main"}},
                                 {"type": "application", "name": "boot.s19", "info": {"target": "boot"}},
                                 {"type": "application", "name": "new.s19", "info": {"target": "main"}}]})",
        true, false,
        Row(1, "", 0, 0, 0,
            { File("application", "old.s19", { { "target", "main" } }), File("application", "boot.s19", { { "target", "boot" } }),
                File("application", "new.s19", { { "target", "main" } }) }),
        "0.0.0", { { "boot", "boot.s19" }, { "main", "new.s19" } } },
    { "ApplicationIsCaseSensitive",
        R"({"type": 1, "files": [{"type": "Application", "name": "a.s19", "info": {"target": "main"}}]})", true, false,
        Row(1, "", 0, 0, 0, { File("Application", "a.s19", { { "target", "main" } }) }), "0.0.0", {} },
    { "ExtraKeysIgnoredExceptInInfo",
        R"({"type": 1, "extra": {"a": 1}, "Type": 9, "version": {"major": 2, "build": 7},
            "files": [{"type": "x", "name": "n", "size": 3, "info": {"target": "t", "list": [1, "two"]}}]})",
        true, false,
        Row(1, "", 2, 0, 0, { File("x", "n", { { "target", "t" }, { "list", QVariantList { 1, "two" } } }) }), "2.0.0", {} },
    { "TopLevelArrayRejectedSilently", R"([{"type": 1}])", false, false, {}, {}, {} },
    { "SyntaxError", R"({"type": 1,)", false, true, {}, {}, {} },
    { "EmptyEntry", "", false, true, {}, {}, {} },
    { "TopLevelNumber", "5", false, true, {}, {}, {} },
};

class ManifestCaseTest : public ::testing::TestWithParam<ManifestCase>
{
};

TEST_P(ManifestCaseTest, LoadsAsTheConversionRulesSay)
{
    const ManifestCase& manifestCase = GetParam();
    FwManifest manifest;
    // A snapshot taken before loading, used to show that a rejected manifest is left exactly as it
    // was.
    const QVariantMap before = manifest.ToMap();
    // Collects warnings while alive. It is read right after the load, before anything else can
    // warn.
    WarningCollector collector;
    const bool fLoaded = LoadManifest(manifest, manifestCase.json);
    const QStringList aWarnings = collector.Warnings();
    ASSERT_EQ(fLoaded, manifestCase.fLoads);

    if (manifestCase.fWarns) {
        // The expected text embeds Qt's own error string for the same bytes, so the message is not
        // hard-coded. Note the two spaces after the colon.
        QJsonParseError error;
        QJsonDocument::fromJson(manifestCase.json, &error);
        ASSERT_EQ(aWarnings.size(), 1);
        EXPECT_EQ(aWarnings.first(), "JSON::parse() error:  \"" + error.errorString() + "\"");
    } else {
        EXPECT_TRUE(aWarnings.isEmpty()) << aWarnings.join('\n').toStdString();
    }

    if (!fLoaded) {
        EXPECT_EQ(manifest.ToMap(), before) << "a rejected manifest stays untouched";
        return;
    }
    const QVariantMap row = manifest.ToMap();
    EXPECT_EQ(WithoutUuids(row), manifestCase.row);
    // These type checks make sure numbers are stored as unsigned integers, not as the doubles
    // QJsonValue holds, which is why -1 appears as 4294967295.
    EXPECT_EQ(row.value("type").userType(), QMetaType::UInt);
    EXPECT_EQ(row.value("version").toMap().value("maj").userType(), QMetaType::UInt);
    EXPECT_EQ(manifest.GetVersion().ToString(), manifestCase.szVersionText);
    // The getter is compared with the expected row's family, so GetFamily and ToMap must agree.
    EXPECT_EQ(manifest.GetFamily(), manifestCase.row.value("family").toString());
    EXPECT_EQ(manifest.GetUpdateFiles(), manifestCase.updateFiles);
}

// Labels become test names, so each must be unique and made only of letters and digits.
INSTANTIATE_TEST_SUITE_P(Manifests, ManifestCaseTest, ::testing::ValuesIn(ManifestCases),
    [](const ::testing::TestParamInfo<ManifestCase>& info) { return std::string(info.param.szLabel); });

// k0 plus nValues - ManifestWithInfoValues further keys. For example, if ManifestWithInfoValues
// were 10 and nValues 12, the info would get k0, k1 and k2.
QByteArray InfoKeysOfValues(int nValues)
{
    QByteArray keys = R"("k0": 0)";
    for (int i = 1; i <= nValues - ManifestWithInfoValues; ++i)
        keys += ", \"k" + QByteArray::number(i) + "\": 0";
    return ManifestWithInfo(keys);
}

QByteArray IgnoredKeyOfValues(int nValues)
{
    // "type", "family", "files" with its element and "notes".
    return R"({"type": 1, "family": "VESK Gateway", "files": [{}], "notes": [)" + Repeated("0", nValues - 5) + "]}";
}

QByteArray Nested(int depth)
{
    // Depth 2 gives "n": [[]]. The case at depth 1000 must still load.
    return ManifestWithInfo(R"("n": )" + QByteArray(depth, '[') + QByteArray(depth, ']'));
}

struct ExpandingCase
{
    const char* szLabel;
    std::function<QByteArray()> json; // made when the case runs, not when tests are listed
    bool fLoads;
    int nFiles; // file records when it loads
};

void PrintTo(const ExpandingCase& expandingCase, std::ostream* pStream)
{
    *pStream << expandingCase.szLabel;
}

// Each bound is tried at its limit, where loading must succeed, and one past it, where it must
// fail with a warning.
const ExpandingCase ExpandingCases[] = {
    { "ObjectsAtTheFileBound", [] { return ManifestWithFiles(Repeated("{}", FwManifest::MaxFiles)); }, true,
        FwManifest::MaxFiles },
    { "ObjectsPastTheFileBound", [] { return ManifestWithFiles(Repeated("{}", FwManifest::MaxFiles + 1)); }, false, 0 },
    { "ZerosAtTheFileBound", [] { return ManifestWithFiles(Repeated("0", FwManifest::MaxFiles)); }, true,
        FwManifest::MaxFiles },
    { "ZerosPastTheFileBound", [] { return ManifestWithFiles(Repeated("0", FwManifest::MaxFiles + 1)); }, false, 0 },
    { "AMebibyteOfObjects", [] { return MebibyteOfFiles("{}"); }, false, 0 },
    { "AMebibyteOfZeros", [] { return MebibyteOfFiles("0"); }, false, 0 },
    { "InfoListAtTheValueBound", [] { return ManifestOfValues(FwManifest::MaxValues); }, true, 1 },
    { "InfoListPastTheValueBound", [] { return ManifestOfValues(FwManifest::MaxValues + 1); }, false, 0 },
    { "InfoKeysAtTheValueBound", [] { return InfoKeysOfValues(FwManifest::MaxValues); }, true, 1 },
    { "InfoKeysPastTheValueBound", [] { return InfoKeysOfValues(FwManifest::MaxValues + 1); }, false, 0 },
    { "IgnoredKeyAtTheValueBound", [] { return IgnoredKeyOfValues(FwManifest::MaxValues); }, true, 1 },
    { "IgnoredKeyPastTheValueBound", [] { return IgnoredKeyOfValues(FwManifest::MaxValues + 1); }, false, 0 },
    { "NestedAsDeepAsTheParserAllows", [] { return Nested(1000); }, true, 1 },
};

class ExpandingManifestTest : public ::testing::TestWithParam<ExpandingCase>
{
};

// Every element or value becomes a record or a variant of the row: what a
// manifest holds is bounded, not only its bytes.
TEST_P(ExpandingManifestTest, LoadsOnlyWithinTheBoundsAndWarnsPastThem)
{
    const ExpandingCase& expandingCase = GetParam();
    FwManifest manifest;
    WarningCollector collector;
    const bool fLoaded = LoadManifest(manifest, expandingCase.json());
    const QStringList aWarnings = collector.Warnings();
    ASSERT_EQ(fLoaded, expandingCase.fLoads);
    // On rejection, the single warning is about the bound, and the manifest keeps no files and no
    // family, so nothing is loaded in part.
    if (!fLoaded) {
        ASSERT_EQ(aWarnings.size(), 1);
        EXPECT_TRUE(aWarnings.first().startsWith("Manifest.json left out: more ")) << aWarnings.first().toStdString();
        EXPECT_TRUE(manifest.ToMap().value("files").toList().isEmpty());
        EXPECT_TRUE(manifest.GetFamily().isEmpty());
        return;
    }
    EXPECT_TRUE(aWarnings.isEmpty()) << aWarnings.join('\n').toStdString();
    EXPECT_EQ(manifest.ToMap().value("files").toList().size(), expandingCase.nFiles);
    // A load within the bounds must carry the family over.
    EXPECT_EQ(manifest.GetFamily(), "VESK Gateway");
}

INSTANTIATE_TEST_SUITE_P(Bounds, ExpandingManifestTest, ::testing::ValuesIn(ExpandingCases),
    [](const ::testing::TestParamInfo<ExpandingCase>& info) { return std::string(info.param.szLabel); });

TEST(FwManifestTest, NewManifestHasTypeOneAndFreshIdentifiers)
{
    const FwManifest manifest;
    const QVariantMap row = manifest.ToMap();
    // A default manifest already has type 1, an empty family, version 0.0.0 and no files. Its
    // uuids must be lower-case hex in 8-4-4-4-12 groups without braces.
    EXPECT_EQ(WithoutUuids(row), Row(1, "", 0, 0, 0));
    const QRegularExpression uuidPattern("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$");
    for (const QString& szUuid : UuidsOf(row))
        EXPECT_TRUE(uuidPattern.match(szUuid).hasMatch()) << szUuid.toStdString();
    EXPECT_EQ(manifest.GetUuid(), row.value("uuid").toString());
    // A second default manifest gets a different uuid.
    EXPECT_NE(FwManifest().GetUuid(), manifest.GetUuid());
}

TEST(FwManifestTest, TwoLoadsOfTheSameBytesDifferOnlyInTheirIdentifiers)
{
    const QByteArray json = R"({"type": 3, "family": "VESK Gateway", "version": {"major": 1, "minor": 2, "rev": 3},
        "files": [{"type": "application", "name": "a.s19", "info": {"target": "main"}}, {"type": "doc", "name": "b"}]})";
    FwManifest first;
    FwManifest second;
    ASSERT_TRUE(LoadManifest(first, json));
    ASSERT_TRUE(LoadManifest(second, json));
    EXPECT_EQ(WithoutUuids(first.ToMap()), WithoutUuids(second.ToMap()));
    const QStringList aUuids = UuidsOf(first.ToMap()) + UuidsOf(second.ToMap());
    // Four uuids per manifest: its own, its version's, and one per file record. All eight must
    // differ, so loading never reuses an identifier.
    ASSERT_EQ(aUuids.size(), 8);
    EXPECT_EQ(QSet<QString>(aUuids.begin(), aUuids.end()).size(), 8) << "every record has its own identifier";
}

TEST(FwManifestTest, VersionSetThroughEitherCopyChangesBoth)
{
    FwManifest original;
    ASSERT_TRUE(LoadManifest(original, R"({"type": 1, "version": {"major": 1, "minor": 2, "rev": 3}})"));
    const FwManifest copy = original;

    // copy is const, yet setting its version changes the original, so the two share one version
    // block.
    copy.GetVersion().Set(4, 5, 6);
    EXPECT_EQ(original.GetVersion().ToString(), "4.5.6");
    original.GetVersion().Set(7, 8, -1);
    // -1 as the revision wraps to 4294967295, and the copy shows the change made through the
    // original.
    EXPECT_EQ(copy.GetVersion().ToString(), "7.8.4294967295");
    EXPECT_EQ(copy.ToMap().value("version"), original.ToMap().value("version"));
}

TEST(FwManifestTest, LoadIntoACopyChangesOnlyItsOwnFieldsButTheSharedVersion)
{
    const FwManifest original;
    FwManifest copy = original;
    ASSERT_TRUE(LoadManifest(copy, R"({"type": 5, "family": "VESK Gateway", "version": {"major": 2},
        "files": [{"type": "application", "name": "a.s19"}]})"));

    // Loading into the copy changes only its own type, family and files. The version, shared with
    // the original, changes in both.
    EXPECT_EQ(copy.GetUuid(), original.GetUuid()) << "the copy keeps the identifier";
    EXPECT_EQ(original.GetFamily(), "");
    EXPECT_EQ(original.ToMap().value("type").toUInt(), 1u);
    EXPECT_TRUE(original.ToMap().value("files").toList().isEmpty());
    EXPECT_TRUE(original.GetUpdateFiles().isEmpty());
    EXPECT_EQ(copy.GetFamily(), "VESK Gateway");
    EXPECT_EQ(original.GetVersion().ToString(), "2.0.0") << "the version block is never copied";
}

TEST(FwManifestTest, LoadAppendsToTheFilesItHolds)
{
    const QByteArray json = R"({"type": 1, "files": [{"type": "doc", "name": "a"}]})";
    FwManifest manifest;
    ASSERT_TRUE(LoadManifest(manifest, json));
    ASSERT_TRUE(LoadManifest(manifest, json));
    // The second load appends the same file record again instead of replacing the list, giving two
    // records.
    EXPECT_EQ(manifest.ToMap().value("files").toList().size(), 2);
}

TEST(FwManifestTest, DeviceThatDoesNotOpenIsRejectedSilently)
{
    FwManifest manifest;
    QFile missing("/nonexistent/Manifest.json");
    WarningCollector collector;
    // A file that cannot be opened and a null device both make Load return false without any
    // warning.
    EXPECT_FALSE(manifest.Load(&missing));
    EXPECT_FALSE(manifest.Load(nullptr));
    EXPECT_TRUE(collector.Warnings().isEmpty());
}

TEST(FwManifestTest, DeviceIsClosedAfterTheLoad)
{
    QByteArray data = R"({"type": 1})";
    QBuffer buffer(&data);
    FwManifest manifest;
    ASSERT_TRUE(manifest.Load(&buffer));
    // Load opens the buffer itself and must close it again when done.
    EXPECT_FALSE(buffer.isOpen());
}

// The bytes to load and the family they must decode to.
struct EncodingCase
{
    const char* szLabel;
    QByteArray bytes;
    QString szFamily;
};

void PrintTo(const EncodingCase& encodingCase, std::ostream* pStream)
{
    *pStream << encodingCase.szLabel;
}

// With a Latin-1 locale, only a byte-order mark makes the text decode as Unicode.
class ManifestEncodingTest : public ::testing::TestWithParam<EncodingCase>
{
protected:
    // The locale codec is global. SetUp saves it before forcing ISO-8859-1, and TearDown restores
    // it for the tests that follow.
    void SetUp() override
    {
        m_pLocaleCodec = QTextCodec::codecForLocale();
        QTextCodec::setCodecForLocale(QTextCodec::codecForName("ISO-8859-1"));
    }

    void TearDown() override { QTextCodec::setCodecForLocale(m_pLocaleCodec); }

private:
    QTextCodec* m_pLocaleCodec = nullptr;
};

QByteArray Utf16LittleEndianWithMark(const QString& szText)
{
    // The mark FF FE, then each UTF-16 code unit low byte first. For example, '{' (0x7B) becomes
    // 7B 00.
    QByteArray bytes("\xFF\xFE", 2);
    for (const QChar c : szText) {
        bytes.append(static_cast<char>(c.unicode() & 0xff));
        bytes.append(static_cast<char>(c.unicode() >> 8));
    }
    return bytes;
}

// Built from explicit UTF-8 bytes, so the encoding of this source file does not matter.
const QString Umlauts = QString::fromUtf8("Gr\xC3\xBC\xC3\x9F\x65");

TEST_P(ManifestEncodingTest, DecodesByMarkOrLocale)
{
    FwManifest manifest;
    ASSERT_TRUE(LoadManifest(manifest, GetParam().bytes));
    EXPECT_EQ(manifest.GetFamily(), GetParam().szFamily);
}

// With a UTF-8 or UTF-16 mark, the family decodes to Umlauts. The same UTF-8 bytes without a mark
// are read as Latin-1, one character per byte.
INSTANTIATE_TEST_SUITE_P(Encodings, ManifestEncodingTest,
    ::testing::Values(
        EncodingCase { "Utf8Mark", "\xEF\xBB\xBF{\"type\": 1, \"family\": \"Gr\xC3\xBC\xC3\x9F\x65\"}", Umlauts },
        EncodingCase { "Utf16Mark", Utf16LittleEndianWithMark("{\"type\": 1, \"family\": \"" + Umlauts + "\"}"), Umlauts },
        EncodingCase { "NoMarkUsesLocale", "{\"type\": 1, \"family\": \"Gr\xC3\xBC\xC3\x9F\x65\"}",
            QString::fromLatin1("Gr\xC3\xBC\xC3\x9F\x65") }),
    [](const ::testing::TestParamInfo<EncodingCase>& info) { return std::string(info.param.szLabel); });

TEST(FwVersionTest, TextIsUnsignedDecimalJoinedByDots)
{
    FwVersion version;
    EXPECT_EQ(version.ToString(), "0.0.0");
    version.Set(2, 10, 0);
    EXPECT_EQ(version.ToString(), "2.10.0");
    // Parts are unsigned 32-bit values: -1 and -2 print as 4294967295 and 4294967294, both in the
    // text and in the map.
    version.Set(-1, -2, 7);
    EXPECT_EQ(version.ToString(), "4294967295.4294967294.7");
    EXPECT_EQ(version.ToMap().value("min").toUInt(), 4294967294u);
}

TEST(FwVersionTest, EqualityComparesNumbersOnly)
{
    FwVersion first;
    FwVersion second;
    first.Set(1, 2, 3);
    second.Set(1, 2, 3);
    EXPECT_TRUE(first == second);
    // The uuids differ while == still holds, so equality compares only the three numbers.
    EXPECT_NE(first.ToMap().value("uuid"), second.ToMap().value("uuid"));
    second.Set(1, 2, 4);
    EXPECT_FALSE(first == second);
}

TEST(FwFileTest, CopyOnWriteKeepsTheIdentifier)
{
    FwFile original;
    original.SetType("application");
    original.SetName("a.s19");
    original.SetInfo({ { "target", "main" } });
    // After the copy changes its name and info, the original must still show a.s19 and main, while
    // the copy keeps its type.
    FwFile copy = original;
    copy.SetName("b.s19");
    copy.SetInfo({});

    EXPECT_EQ(original.GetName(), "a.s19");
    EXPECT_EQ(original.GetInfo().value("target").toString(), "main");
    EXPECT_EQ(copy.GetName(), "b.s19");
    EXPECT_EQ(copy.GetType(), "application");
    // The copy keeps the original's uuid even after its changes, while a new FwFile gets a
    // different one.
    EXPECT_EQ(copy.ToMap().value("uuid"), original.ToMap().value("uuid"));
    EXPECT_NE(FwFile().ToMap().value("uuid"), original.ToMap().value("uuid"));
}

} // namespace
