// The file date label under a British locale. The system locale is taken
// from the environment when the process starts, so ctest runs this file as
// a program of its own with LC_ALL=en_GB.UTF-8 (see CMakeLists.txt).

#include "hex_fixtures.h"

#include "image/hex_file.h"

#include <QDateTime>
#include <QLocale>

#include <gtest/gtest.h>

#include <memory>

namespace zendrik {
namespace {

using namespace test;

TEST(DateLabelEnGb, ShortDateThenTimeWithSecondsAndNoZone)
{
    ASSERT_EQ(QLocale::system().name(), QStringLiteral("en_GB")) << "run through ctest, which sets LC_ALL=en_GB.UTF-8";

    FixtureDir dir;
    const QString path = dir.write(QStringLiteral("app.hex"), {data(0, QStringLiteral("01")), endRecord()});
    const QDateTime stamp(QDate(2026, 12, 13), QTime(3, 18, 22));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(stamp, QFileDevice::FileModificationTime));
    }

    // What the load shows and what the once-a-second refresh shows.
    auto image = std::make_unique<CodeImage>();
    const auto loaded = readHexFile(path, *image);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->dateText, QStringLiteral("13/12/2026 03:18:22"));
    EXPECT_EQ(fileDateText(path), QStringLiteral("13/12/2026 03:18:22"));
    EXPECT_EQ(dateLabelText(stamp.addSecs(1)), QStringLiteral("13/12/2026 03:18:23"));
    EXPECT_EQ(dateLabelText(QDateTime(QDate(2026, 1, 2), QTime(15, 4, 5))), QStringLiteral("02/01/2026 15:04:05"));
}

}  // namespace
}  // namespace zendrik
