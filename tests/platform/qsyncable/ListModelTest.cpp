/*
 * Builds list rows from short text specs, patches a QSListModel through a QSDiffRunner keyed on
 * "uuid", and checks both the stored rows and the Qt model signals the patch emitted. The
 * parameterized DiffTest runs many before/after pairs. For each pair it records the kinds of
 * signals that fired as a bit set, and it checks that persistent indexes follow their keys. The
 * other tests cover role names fixed by the first rows, type-only changes that give an Update
 * patch, equality of nested values, the bounds of get, count signals, rows without the key, and
 * QML registration.
 */
#include <QSDiffRunner.h>
#include <QSListModel.h>
#include <QSyncable.h>

#include <QAbstractItemModelTester>
#include <QPersistentModelIndex>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QScopedPointer>
#include <QSet>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <ostream>

// gtest finds this overload for QString values, so failure messages show the text in quotes.
inline void PrintTo(const QString& szText, std::ostream* pStream)
{
    *pStream << '"' << szText.toStdString() << '"';
}

namespace {

// Each value is a separate bit, so a case can OR the kinds it expects: Inserted | Removed is 3,
// and all four together are 15.
enum Change { Inserted = 1, Removed = 2, Moved = 4, DataChanged = 8 };

// "a b2 c": rows keyed "a", "b", "c" whose "value" is 1 unless a digit follows.
QVariantList Rows(const QString& szSpec)
{
    QVariantList rows;
    // SkipEmptyParts makes the empty spec give an empty list, which the "empty to full" and "full
    // to empty" cases rely on.
    for (const QString& token : szSpec.split(' ', Qt::SkipEmptyParts)) {
        // Only the first character is the key, so "ab" gives key "a" with value "b".toInt(), which
        // fails to 0.
        const QString key = token.left(1);
        const int value = token.size() > 1 ? token.mid(1).toInt() : 1;
        rows.append(QVariantMap{{"uuid", key}, {"value", value}});
    }
    return rows;
}

QString KeyOf(const QVariant& row)
{
    // A row with no "uuid" entry gives an invalid QVariant here, and so an empty key.
    return row.toMap().value("uuid").toString();
}

// A fresh runner diffs the model's current storage against the wanted rows and applies the result.
// On an empty model the first call therefore inserts every row.
void Patch(QSListModel& model, const QVariantList& rows)
{
    QSDiffRunner runner;
    runner.setKeyField("uuid");
    runner.patch(&model, runner.compare(model.storage(), rows));
}

struct DiffCase
{
    const char* szName;
    const char* szBefore;
    const char* szAfter;
    // The OR of the Change bits that the second patch is expected to signal.
    int changes;
};

// gtest prints parameters through this, so a failing case is reported by its name.
std::ostream& operator<<(std::ostream& stream, const DiffCase& diffCase)
{
    return stream << diffCase.szName;
}

class DiffTest : public ::testing::TestWithParam<DiffCase>
{
};

} // namespace

TEST_P(DiffTest, PatchYieldsTheNewRowsKeepingRowsByKey)
{
    const DiffCase& c = GetParam();
    const QVariantList before = Rows(c.szBefore);
    const QVariantList after = Rows(c.szAfter);

    QSListModel model;
    // Fatal mode aborts the test on the first signal sequence that breaks the model contract. This
    // checks every begin/end pair the patch emits.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // The first patch fills the model from empty. This part is not under test, only its result.
    Patch(model, before);
    ASSERT_EQ(model.storage(), before);

    // Each row as it was, to see where it went.
    std::map<QString, QPersistentModelIndex> persistent;
    // The indexes are taken before the second patch. Qt moves a persistent index with its row when
    // a move is signalled, and invalidates it when the row is removed.
    for (int i = 0; i < before.size(); ++i)
        persistent[KeyOf(before.at(i))] = QPersistentModelIndex(model.index(i));

    int changes = 0;
    int resets = 0;
    QSet<QString> changedKeys;
    // The role id is looked up by name because roles are numbered by the model from the first
    // row's keys.
    const int valueRole = model.roleNames().key("value");
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, [&] { changes |= Inserted; });
    QObject::connect(&model, &QAbstractItemModel::rowsRemoved, [&] { changes |= Removed; });
    QObject::connect(&model, &QAbstractItemModel::rowsMoved, [&] { changes |= Moved; });
    // Resets and layout changes are counted as failures: the patch must use only row-level insert,
    // remove, move and dataChanged signals.
    QObject::connect(&model, &QAbstractItemModel::modelAboutToBeReset, [&] { ++resets; });
    QObject::connect(&model, &QAbstractItemModel::modelReset, [&] { ++resets; });
    QObject::connect(&model, &QAbstractItemModel::layoutChanged, [&] { ++resets; });
    QObject::connect(&model, &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex& topLeft, const QModelIndex& bottomRight, const QVector<int>& roles) {
                         changes |= DataChanged;
                         EXPECT_TRUE(roles.contains(valueRole));
                         // The key is read after the change, at the signalled row, which
                         // attributes the change to the key now in that row.
                         for (int row = topLeft.row(); row <= bottomRight.row(); ++row)
                             changedKeys.insert(KeyOf(model.get(row)));
                     });

    Patch(model, after);

    EXPECT_EQ(model.storage(), after);
    EXPECT_EQ(model.count(), after.size());
    EXPECT_EQ(resets, 0);
    EXPECT_EQ(changes, c.changes);

    // Only the first row of a key in the new rows is that key's row.
    QSet<QString> expectedChanged;
    QSet<QString> seen;
    // For "all at once", before is a1 b1 c1 d1 and after is d2 x1 b1 a1. Only d differs (value 2
    // against 1), so the expected set is {d}. x has no old row, and a and b are equal.
    for (const QVariant& row : after) {
        if (seen.contains(KeyOf(row)))
            continue;
        seen.insert(KeyOf(row));
        for (const QVariant& old : before) {
            if (KeyOf(old) == KeyOf(row) && old != row)
                expectedChanged.insert(KeyOf(row));
        }
    }
    EXPECT_EQ(changedKeys, expectedChanged);

    for (const auto& entry : persistent) {
        const QString& key = entry.first;
        const QPersistentModelIndex& index = entry.second;
        // A key is kept if any new row has it. In "repeated key is a new row", both a and b stay.
        const bool fKept = std::any_of(after.begin(), after.end(), [&](const QVariant& row) { return KeyOf(row) == key; });
        SCOPED_TRACE(key.toStdString());
        // ASSERT stops the test before row() is read from an index that should have been
        // invalidated.
        ASSERT_EQ(index.isValid(), fKept);
        if (fKept) {
            EXPECT_EQ(KeyOf(model.get(index.row())), key);
        }
    }
}

// In "move block", a b c d becomes c d a b with the same values, so only Moved must fire. No
// insert or remove may be used for rows whose key survives.
INSTANTIATE_TEST_SUITE_P(
    Lists, DiffTest,
    ::testing::Values(DiffCase{"unchanged", "a b c", "a b c", 0},
                      DiffCase{"insert at front, middle and end", "a b c", "x a b y c z", Inserted},
                      DiffCase{"remove", "a b c d e", "b d", Removed},
                      DiffCase{"move one", "a b c d e", "e a c b d", Moved},
                      DiffCase{"move block", "a b c d", "c d a b", Moved},
                      DiffCase{"reverse", "a b c d e", "e d c b a", Moved},
                      DiffCase{"change", "a1 b1 c1", "a1 b2 c3", DataChanged},
                      DiffCase{"all at once", "a1 b1 c1 d1", "d2 x1 b1 a1", Inserted | Removed | Moved | DataChanged},
                      DiffCase{"empty to full", "", "a b c", Inserted},
                      DiffCase{"full to empty", "a b c", "", Removed},
                      DiffCase{"repeated key is a new row", "a b", "a a2 b", Inserted}),
    [](const ::testing::TestParamInfo<DiffCase>& info) {
        // gtest parameter names allow only letters, digits and underscores. "insert at front,
        // middle and end" becomes "insert_at_front__middle_and_end".
        std::string name;
        for (const char* p = info.param.szName; *p; ++p)
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

TEST(ListModelTest, RoleNamesAreFixedByTheFirstRows)
{
    QSListModel model;
    EXPECT_TRUE(model.roleNames().isEmpty());
    // An empty patch fixes nothing: the roles stay unset until a nonempty row arrives.
    Patch(model, {});
    EXPECT_TRUE(model.roleNames().isEmpty());

    // The first row names the roles; keys only later rows have get none.
    Patch(model, {QVariantMap{{"uuid", "a"}, {"name", "first"}}, QVariantMap{{"uuid", "b"}, {"size", 2}}});
    const QHash<int, QByteArray> roles = model.roleNames();
    // Only the first row's keys become roles, so "size" from the second row is stored but is not a
    // role.
    EXPECT_EQ(QSet<QByteArray>(roles.begin(), roles.end()), QSet<QByteArray>({"uuid", "name"}));
    EXPECT_EQ(model.get(1).value("size").toInt(), 2);

    // Later rows with other keys keep them whole, but add no role.
    Patch(model, {});
    Patch(model, {QVariantMap{{"uuid", "c"}, {"name", "third"}, {"extra", true}}});
    EXPECT_EQ(model.roleNames(), roles);
    EXPECT_EQ(model.data(model.index(0), roles.key("name")).toString(), "third");
    EXPECT_FALSE(model.data(model.index(0), roles.key("size")).isValid());
    EXPECT_TRUE(model.get(0).value("extra").toBool());
}

struct TypeChangeCase
{
    const char* szName;
    QVariant before;
    QVariant after;
};

// Qt 5's QVariant equality converts, so these pairs compare equal there.
TEST(ListModelTest, AChangeOfTypeAloneIsPatchedAndReported)
{
    // Each pair holds the same value in two different types. The diff must still see a change, and
    // that change must be a single Update, not a remove and an insert.
    const TypeChangeCase cases[] = {
        {"text to number", QVariant("2"), QVariant(2)},
        {"boolean to number", QVariant(true), QVariant(1)},
        {"integer to double", QVariant(1), QVariant(1.0)},
        {"signed to unsigned", QVariant(7), QVariant(7U)},
        {"inside a map", QVariantMap{{"progress", "40"}}, QVariantMap{{"progress", 40}}},
        {"inside a list", QVariantList{QVariantMap{{"rev", "3"}}}, QVariantList{QVariantMap{{"rev", 3}}}},
    };
    for (const TypeChangeCase& c : cases) {
        SCOPED_TRACE(c.szName);
        QSListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        Patch(model, {QVariantMap{{"uuid", "a"}, {"value", c.before}}});
        QPersistentModelIndex index(model.index(0));
        QVector<int> changedRoles;
        QObject::connect(&model, &QAbstractItemModel::dataChanged,
                         [&](const QModelIndex&, const QModelIndex&, const QVector<int>& roles) { changedRoles += roles; });

        QSDiffRunner runner;
        runner.setKeyField("uuid");
        const QVariantList after = {QVariantMap{{"uuid", "a"}, {"value", c.after}}};
        const QSPatchSet patches = runner.compare(model.storage(), after);
        // A single patch that is an Update keeps the row in place, which is why the persistent
        // index is checked to stay valid below.
        ASSERT_EQ(patches.size(), 1);
        EXPECT_EQ(patches.first().type(), QSPatch::Update);
        runner.patch(&model, patches);

        // Only the "value" role is reported; "uuid" did not change.
        EXPECT_EQ(changedRoles, QVector<int>{model.roleNames().key("value")});
        EXPECT_TRUE(index.isValid());
        const QVariant stored = model.get(0).value("value");
        // The stored value takes the new type, not just a value that converts to it.
        EXPECT_EQ(stored.userType(), c.after.userType());
        // A second compare finding nothing shows the stored row now equals the wanted row exactly.
        EXPECT_TRUE(runner.compare(model.storage(), after).isEmpty());
    }
}

TEST(ListModelTest, EqualNestedValuesGiveNoPatch)
{
    const QVariantList rows = {QVariantMap{{"uuid", "a"},
                                           {"properties", QVariantMap{{"serial_number", "258"}, {"progress", 0}}},
                                           {"files", QVariantList{QVariantMap{{"name", "fw.srec"}}}}}};
    QSDiffRunner runner;
    runner.setKeyField("uuid");
    // Identical nested maps and lists give no patch at all.
    EXPECT_TRUE(runner.compare(rows, rows).isEmpty());
    QVariantList changed = rows;
    QVariantMap row = changed.first().toMap();
    row["properties"] = QVariantMap{{"serial_number", "258"}, {"progress", 1}};
    changed[0] = row;
    // A change deep in the nested "properties" map still yields one patch for the row.
    EXPECT_EQ(runner.compare(rows, changed).size(), 1);
}

// "extra" is not a role because the first row did not have it, so the row is updated in storage
// without any dataChanged.
TEST(ListModelTest, ChangeOfAKeyOutsideTheRolesIsStoredWithoutDataChanged)
{
    QSListModel model;
    Patch(model, {QVariantMap{{"uuid", "a"}, {"name", "x"}}});
    int dataChanges = 0;
    QObject::connect(&model, &QAbstractItemModel::dataChanged, [&] { ++dataChanges; });
    Patch(model, {QVariantMap{{"uuid", "a"}, {"name", "x"}, {"extra", 1}}});
    EXPECT_EQ(dataChanges, 0);
    EXPECT_EQ(model.get(0).value("extra").toInt(), 1);
}

TEST(ListModelTest, GetOutsideTheRowsIsEmpty)
{
    QSListModel model;
    Patch(model, Rows("a b"));
    EXPECT_EQ(model.get(1).value("uuid").toString(), "b");
    // Both past-the-end and negative rows give an empty map.
    EXPECT_TRUE(model.get(2).isEmpty());
    EXPECT_TRUE(model.get(-1).isEmpty());
}

// countChanged follows the row count only. Going 0 to 2 signals once. Reordering and changing a
// value at 2 rows does not signal. Going 2 to 0 signals a second time.
TEST(ListModelTest, CountChangesAreSignalled)
{
    QSListModel model;
    int countChanges = 0;
    QObject::connect(&model, &QSListModel::countChanged, [&] { ++countChanges; });
    Patch(model, Rows("a b"));
    EXPECT_EQ(countChanges, 1);
    Patch(model, Rows("b2 a"));
    EXPECT_EQ(countChanges, 1);
    Patch(model, Rows(""));
    EXPECT_EQ(countChanges, 2);
}

// With no "uuid" in the rows, the second patch does not keep the row even though it is identical:
// the old row is removed and a new one inserted, so the index dies.
TEST(ListModelTest, RowsWithoutTheKeyNeverMatch)
{
    QSListModel model;
    const QVariantList rows = {QVariantMap{{"name", "x"}}};
    Patch(model, rows);
    QPersistentModelIndex index(model.index(0));
    Patch(model, rows);
    EXPECT_EQ(model.storage(), rows);
    EXPECT_FALSE(index.isValid());
}

TEST(ListModelTest, RegisteredForQml)
{
    // Registration must happen before the component is compiled, or the QSyncable import fails.
    registerQSyncableQmlTypes();
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QSyncable 1.0\nQSListModel {}", QUrl());
    QScopedPointer<QObject> object(component.create());
    ASSERT_TRUE(object) << component.errorString().toStdString();
    EXPECT_TRUE(qobject_cast<QSListModel*>(object.data()));
    // count is readable as a QML property and starts at 0.
    EXPECT_EQ(object->property("count").toInt(), 0);
}
