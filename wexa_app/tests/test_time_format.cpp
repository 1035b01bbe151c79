// convTime, hhmm and _two as tables, against a fixed local "now".
#include "ui/avatar.h"
#include "ui/time_format.h"

#include <QtTest>

using namespace wexa;

// Times are built from local wall-clock parts and compared with local texts, so the tables hold in
// whichever time zone the machine runs.
class TimeFormatTest : public QObject
{
    Q_OBJECT

private:
    static qint64 at(int y, int m, int d, int h, int min)
    {
        return QDateTime(QDate(y, m, d), QTime(h, min)).toMSecsSinceEpoch();
    }

private Q_SLOTS:
    // Qt Test runs this before convTime and then calls convTime once per row; the column names and
    // types must match the QFETCH lines there.
    void convTime_data()
    {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("expected");
        // Now is 2025-03-07 09:05 local time.
        QTest::newRow("earlier today") << at(2025, 3, 7, 0, 0) << QStringLiteral("00:00");
        QTest::newRow("later today") << at(2025, 3, 7, 23, 59) << QStringLiteral("23:59");
        // The calendar date decides, not the hours gone by: 23:59 is about 9 hours before now and
        // 00:00 about 33, yet both give the same word.
        QTest::newRow("yesterday 23:59") << at(2025, 3, 6, 23, 59) << QStringLiteral("昨天");
        QTest::newRow("yesterday 00:00") << at(2025, 3, 6, 0, 0) << QStringLiteral("昨天");
        QTest::newRow("the day before") << at(2025, 3, 5, 23, 59) << QStringLiteral("3/5");
        QTest::newRow("this year") << at(2025, 1, 1, 8, 0) << QStringLiteral("1/1");
        // A coming day gets no word of its own; it falls through to month/day like other dates of
        // this year.
        QTest::newRow("tomorrow") << at(2025, 3, 8, 10, 0) << QStringLiteral("3/8");
        QTest::newRow("last year") << at(2024, 12, 31, 23, 59) << QStringLiteral("2024/12/31");
        // Zero and below count as no time at all, so the text is empty instead of a date around
        // 1970.
        QTest::newRow("zero") << qint64(0) << QString();
        QTest::newRow("negative") << qint64(-5) << QString();
    }

    void convTime()
    {
        QFETCH(qint64, ms);
        QFETCH(QString, expected);
        const QDateTime now(QDate(2025, 3, 7), QTime(9, 5));
        // The wexa:: prefix is needed: inside this class a bare convTime names the test slot.
        QCOMPARE(wexa::convTime(ms, now), expected);
    }

    void convTimeAbsent() { QCOMPARE(wexa::convTime(std::nullopt), QString()); }

    void convTimeYesterdayOnFirstOfYear()
    {
        const QDateTime now(QDate(2025, 1, 1), QTime(0, 30));
        // Yesterday is checked before the year: this moment lies 31 minutes back but in 2024, and
        // must not become 2024/12/31.
        QCOMPARE(wexa::convTime(at(2024, 12, 31, 23, 59), now), QStringLiteral("昨天"));
        QCOMPARE(wexa::convTime(at(2024, 12, 30, 12, 0), now), QStringLiteral("2024/12/30"));
    }

    void hhmmAndTwo()
    {
        QCOMPARE(hhmm(0), QString());
        QCOMPARE(hhmm(at(2025, 3, 7, 9, 5)), QStringLiteral("09:05"));
        QCOMPARE(hhmm(at(2025, 3, 7, 14, 30)), QStringLiteral("14:30"));
        QCOMPARE(_two(0), QStringLiteral("00"));
        QCOMPARE(_two(7), QStringLiteral("07"));
        QCOMPARE(_two(42), QStringLiteral("42"));
        // Two digits are the least width, not the most: longer numbers pass uncut.
        QCOMPARE(_two(123), QStringLiteral("123"));
    }

    void avatarLettersAndColours()
    {
        QCOMPARE(avatarLetters(QStringLiteral("陈思")), QStringLiteral("陈思"));
        QCOMPARE(avatarLetters(QStringLiteral("陈思远")), QStringLiteral("陈思"));
        QCOMPARE(avatarLetters(QStringLiteral("林")), QStringLiteral("林"));
        // A character outside the basic plane is never cut in half.
        QCOMPARE(avatarLetters(QStringLiteral("😀😀😀")), QStringLiteral("😀😀"));
        // An empty name still gets a letter.
        QCOMPARE(miniAvatarLetter(QString()), QStringLiteral("W"));
        QCOMPARE(miniAvatarLetter(QStringLiteral("alice")), QStringLiteral("A"));
        QCOMPARE(avatarColor(QStringLiteral("c1")), avatarColor(QStringLiteral("c1")));
        const QList<QColor> palette = {QColor(0x07, 0xC1, 0x60), QColor(0x4C, 0x8D, 0xFF),
                                       QColor(0xF5, 0xA6, 0x23), QColor(0x9B, 0x59, 0xB6)};
        QSet<QRgb> seen;
        for (int i = 0; i < 64; ++i) {
            const QColor color = avatarColor(QStringLiteral("conv-%1").arg(i));
            QVERIFY(palette.contains(color));
            seen.insert(color.rgb());
        }
        // With the palette check above, four distinct values mean that no palette colour goes
        // unused over these 64 ids.
        QCOMPARE(seen.size(), 4);
    }
};

QTEST_MAIN(TimeFormatTest)
#include "test_time_format.moc"
