/*
 * Checks that AppVersion turns the compiler's build date and time texts into a valid local
 * QDateTime, and what a default AppVersion reports.
 */
#include <AppVersion.h>

#include "QtPrinters.h"

#include <gtest/gtest.h>

namespace {

struct BuildDateCase
{
    const char* date;
    const char* time;
    QDateTime expected;
};

TEST(AppVersion, BuildDateParsesTheCompilersTexts)
{
    const BuildDateCase cases[] = {
        // A single-digit day is padded with a blank: the two blanks parse as one.
        {"Dec  1 2021", "10:36:38", QDateTime(QDate(2021, 12, 1), QTime(10, 36, 38), Qt::LocalTime)},
        {"Mar 15 2024", "00:00:01", QDateTime(QDate(2024, 3, 15), QTime(0, 0, 1), Qt::LocalTime)},
    };
    // SCOPED_TRACE names the failing case by its date text.
    for (const BuildDateCase& c : cases) {
        SCOPED_TRACE(c.date);
        const QDateTime parsed = AppVersion::ParseBuildDate(c.date, c.time);
        ASSERT_TRUE(parsed.isValid());
        EXPECT_EQ(parsed, c.expected);
        // The result must be in local time, not UTC, for it to compare equal to a local build
        // time.
        EXPECT_EQ(parsed.timeSpec(), Qt::LocalTime);
    }
}

TEST(AppVersion, BuildDateReadTwiceIsEqualAndValid)
{
    const AppVersion version;
    EXPECT_TRUE(version.BuildDate().isValid());
    // Two reads of the build date must give equal values.
    EXPECT_EQ(version.BuildDate(), version.BuildDate());
    EXPECT_EQ(version.VersionFull(), "0.1.1.0");
    EXPECT_EQ(version.QtVersion(), "5.15.0");
}

} // namespace
