// The clip window of the converter row: its boxes, the timing properties and the
// number readings behind them.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QtTest>

#include <cmath>
#include <limits>

#include "AppError.h"
#include "Converter.h"
#include "ConverterTiming.h"
#include "PropertyBag.h"

using namespace ConverterTiming;

namespace {

// Finds a box by its object name, which is the handle these tests use to reach the parts of the
// control.
QComboBox* Box(Converter& c, const char* name)
{
    auto* box = c.findChild<QComboBox*>(QLatin1String(name));
    // A missing box ends the whole run through qFatal. QVERIFY returns without a value, so it
    // cannot be used in a function that returns a pointer, and callers may use the result without
    // a null check.
    if (!box)
        qFatal("no box %s", name);
    return box;
}

QString Text(Converter& c, const char* name)
{
    // For an editable box currentText is the content of the edit field, so typed text that matches
    // no list entry is returned as well.
    return Box(c, name)->currentText();
}

// What a user does: type into a box.
void Type(Converter& c, const char* name, const QString& text)
{
    // setEditText does not pick a list entry, so tests can enter text the lists do not hold, such
    // as "2 0" or "  -1  ".
    Box(c, name)->setEditText(text);
}

// Snapshot of the five boxes in a fixed order: start minutes, start seconds, end minutes, end
// seconds, duration. newControl relies on there being exactly five entries.
QStringList AllTexts(Converter& c)
{
    return {Text(c, "CmbStartMin"), Text(c, "cmbStart"), Text(c, "CmbClipEndMin"), Text(c, "CmbClipEndSec"),
            Text(c, "cmbDuration")};
}

} // namespace

// Qt Test runs the private slots in declaration order and calls a slot once per row of the
// function with the same name plus _data. Each QFETCH must match a column of that function in name
// and type. Tests of the control build their own Converter, so no box text carries over from one
// row to the next.
class TestConverterTiming : public QObject {
    Q_OBJECT
private slots:
    void newControl();
    void boxesAndLists();
    void labelsFitTheirCaptions();

    void leadingNumber_data();
    void leadingNumber();
    void strictNumber_data();
    void strictNumber();
    void strictNumberFailures_data();
    void strictNumberFailures();
    void strictNumberDecimalCommaLocale();
    void wholeSeconds_data();
    void wholeSeconds();
    void numberText_data();
    void numberText();

    void setStart_data();
    void setStart();
    void startFromBoxes_data();
    void startFromBoxes();
    void endFromBoxes_data();
    void endFromBoxes();
    void setEnd_data();
    void setEnd();
    void setDuration_data();
    void setDuration();
    void durationFromBoxes_data();
    void durationFromBoxes();
    void durationBoxKeepsItsTextWhileUserEditsEnd();
    void durationReadBackLandsOnSameEnd_data();
    void durationReadBackLandsOnSameEnd();

    void failuresChangeNoBox_data();
    void failuresChangeNoBox();

    void persistedProperties();
    void settersMarkTheirProperty();
};

void TestConverterTiming::newControl()
{
    Converter c;
    // The boxes start out empty, not "Full" or "0". Empty text reads as 0, so all three getters
    // still answer "0", the duration being 0 - 0.
    QCOMPARE(c.ConvertStart(), QString("0"));
    QCOMPARE(c.ConvertEnd(), QString("0"));
    QCOMPARE(c.ConvertDuration(), QString("0"));
    QCOMPARE(AllTexts(c), QStringList(5, QString()));
    QCOMPARE(c.ExecutionType(), qint16(0));
    QVERIFY(c.CollectedOutput().isEmpty());
}

void TestConverterTiming::boxesAndLists()
{
    Converter c;
    QCOMPARE(c.size(), QSize(599, 24));

    struct Expect {
        const char* name;
        QRect geometry;
        QString first;
        int count;
    };
    // The counts include the first entry. 182 is "Full" or "-1" followed by 0 to 180 for minutes,
    // and 61 is the same followed by 0 to 59 for seconds. The duration box has no list at all.
    const Expect expected[] = {
        {"CmbStartMin", QRect(143, 0, 75, 21), "Full", 182},
        {"cmbStart", QRect(250, 0, 77, 21), "Full", 61},
        {"CmbClipEndMin", QRect(370, 0, 51, 21), "-1", 182},
        {"CmbClipEndSec", QRect(422, 0, 51, 21), "-1", 61},
        {"cmbDuration", QRect(533, 0, 67, 21), QString(), 0},
    };
    for (const Expect& e : expected) {
        QComboBox* box = Box(c, e.name);
        QCOMPARE(box->geometry(), e.geometry);
        QVERIFY(box->isEditable());
        QCOMPARE(box->insertPolicy(), QComboBox::NoInsert);
        QCOMPARE(box->palette().color(QPalette::Base), QColor(255, 255, 192));
        QCOMPARE(box->count(), e.count);
        if (e.count) {
            QCOMPARE(box->itemText(0), e.first);
            // Every number in ascending order, from "0".
            for (int i = 1; i < e.count; ++i)
                QCOMPARE(box->itemText(i), QString::number(i - 1));
        }
        // The duration box is the only disabled one; its text comes from the property, not from
        // typing. The name is wrapped in QByteArray because comparing two const char* values with
        // != would compare addresses instead of characters.
        QCOMPARE(box->isEnabled(), QByteArray(e.name) != "cmbDuration");
    }

    // Enter in a box must not grow its list.
    c.show();
    // 75 is outside the listed 0 to 59, so an inserting policy would add it on Enter and raise the
    // count to 62. The typed text itself has to survive the key press.
    QComboBox* start = Box(c, "cmbStart");
    start->setFocus();
    start->lineEdit()->setText("75");
    QTest::keyClick(start->lineEdit(), Qt::Key_Return);
    QCOMPARE(start->count(), 61);
    QCOMPARE(start->currentText(), QString("75"));
}

void TestConverterTiming::labelsFitTheirCaptions()
{
    Converter c;
    // Showing the control polishes its widgets, so the fonts measured below are the ones used for
    // drawing.
    c.show();
    const QList<QLabel*> labels = c.findChildren<QLabel*>();
    const QList<QComboBox*> boxes = c.findChildren<QComboBox*>();
    QStringList captions;
    for (QLabel* label : labels) {
        captions << label->text();
        const QFontMetrics metrics(label->font());
        // The width of the text, not of the label, goes into the overlap check further down. A
        // label may therefore reach under a box as long as its caption does not. The check takes
        // the caption as starting at the top left corner of the label.
        const int advance = metrics.horizontalAdvance(label->text());
        QVERIFY2(advance <= label->width(), qPrintable(label->text()));
        QVERIFY2(metrics.height() <= label->height(), qPrintable(label->text()));
        // The drawn text stays clear of every box.
        const QRect drawn(label->pos(), QSize(advance, metrics.height()));
        for (QComboBox* box : boxes)
            QVERIFY2(!drawn.intersects(box->geometry()), qPrintable(label->text() + " / " + box->objectName()));
    }
    // Sorting makes the comparison independent of the order in which the labels were created.
    // Comparing the complete list also fails on an extra or a missing label.
    captions.sort();
    QCOMPARE(captions, QStringList({":: SS", "Clip End", "Clip Start MM", "Converter", "Duration"}));

    auto* title = c.findChild<QLabel*>("lblConverter");
    QVERIFY(title);
    QVERIFY(title->font().bold());
    QCOMPARE(title->font().pointSizeF(), 9.75);
    QCOMPARE(title->palette().color(QPalette::WindowText), QColor(0, 0, 255));
}

// ---- number readings ---------------------------------------------------------

void TestConverterTiming::leadingNumber_data()
{
    // The lenient reading never fails. It drops blanks, tabs and line feeds wherever they stand,
    // takes the longest numeric start and ignores the rest. Without a usable start the result is
    // 0, which is why "Full" counts as 0 in sums.
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("value");
    QTest::newRow("empty") << "" << 0.0;
    QTest::newRow("Full") << "Full" << 0.0;
    QTest::newRow("plain") << "95" << 95.0;
    QTest::newRow("blank inside") << "1 2" << 12.0;
    QTest::newRow("tab and line feed inside") << "1\t2\n3" << 123.0;
    QTest::newRow("leading blank minus") << " -1" << -1.0;
    QTest::newRow("blank after sign") << "- 4" << -4.0;
    QTest::newRow("plus sign") << "+7" << 7.0;
    QTest::newRow("trailing letters") << "12abc" << 12.0;
    QTest::newRow("decimal") << "90.5" << 90.5;
    QTest::newRow("point first") << ".25" << 0.25;
    QTest::newRow("point last") << "5." << 5.0;
    QTest::newRow("comma ends it") << "2,5" << 2.0;
    QTest::newRow("second point ends it") << "1.2.3" << 1.2;
    QTest::newRow("exponent") << "1e2" << 100.0;
    QTest::newRow("exponent sign") << "15E-1" << 1.5;
    // An exponent marker counts only when digits follow it. Otherwise the number ends before the
    // marker, so "3e+x" gives 3 and not 0.
    QTest::newRow("marker without digits") << "3e" << 3.0;
    QTest::newRow("marker sign without digits") << "3e+x" << 3.0;
    // A carriage return is not among the skipped characters: "4\r5" stops at 4, while a line feed
    // in the same place would give 45.
    QTest::newRow("carriage return ends it") << "4\r5" << 4.0;
    QTest::newRow("letters first") << "x12" << 0.0;
    QTest::newRow("sign alone") << "-" << 0.0;
    QTest::newRow("double sign") << "--5" << 0.0;
    QTest::newRow("point alone") << "." << 0.0;
    QTest::newRow("non-ASCII digit") << QString::fromUtf8("\u0661") << 0.0;
    QTest::newRow("underflow") << "1e-400" << 0.0;
    // The value is 1e-401, far below the smallest double, so a long run of digits has to sink to
    // zero just as "1e-400" does.
    QTest::newRow("tiny without exponent") << "0." + QString(400, u'0') + "1" << 0.0;
    // Too large a value becomes an infinity here instead of an error. WholeSeconds is the step
    // that rejects it, which is how a start of "1e10" or more ends in an overflow failure.
    QTest::newRow("overflow") << "1e400" << std::numeric_limits<double>::infinity();
    QTest::newRow("negative overflow") << "-1e400" << -std::numeric_limits<double>::infinity();
    QTest::newRow("huge digits") << QString(400, u'9') << std::numeric_limits<double>::infinity();
}

void TestConverterTiming::leadingNumber()
{
    QFETCH(QString, text);
    QFETCH(double, value);
    // QCOMPARE compares doubles with a relative tolerance. Against an expected 0 that tolerance
    // vanishes, so those rows demand exactly zero.
    QCOMPARE(LeadingNumber(text), value);
}

void TestConverterTiming::strictNumber_data()
{
    // The strict reading drops blanks only at the two ends; the remaining text must be a number as
    // a whole.
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("value");
    QTest::newRow("whole") << "30" << 30.0;
    QTest::newRow("surrounding blanks") << "  30 " << 30.0;
    QTest::newRow("negative") << "-1" << -1.0;
    QTest::newRow("decimal") << "2.5" << 2.5;
    QTest::newRow("exponent") << "1e3" << 1000.0;
    QTest::newRow("plus") << "+4" << 4.0;
}

void TestConverterTiming::strictNumber()
{
    QFETCH(QString, text);
    QFETCH(double, value);
    // The second argument is the source name that a raised AppError carries; the failure tests
    // check it.
    QCOMPARE(StrictNumber(text, "Converter"), value);
}

void TestConverterTiming::strictNumberFailures_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("description");
    QTest::addColumn<int>("number");
    QTest::newRow("empty") << "" << "Type mismatch" << 13;
    QTest::newRow("blanks") << "   " << "Type mismatch" << 13;
    QTest::newRow("letters") << "abc" << "Type mismatch" << 13;
    QTest::newRow("trailing letters") << "12abc" << "Type mismatch" << 13;
    QTest::newRow("blank inside") << "1 2" << "Type mismatch" << 13;
    QTest::newRow("Full") << "Full" << "Type mismatch" << 13;
    // Qt's own text to double conversion accepts "nan" and "inf", so these two rows make sure the
    // strict reading turns them away separately.
    QTest::newRow("nan") << "nan" << "Type mismatch" << 13;
    QTest::newRow("inf") << "inf" << "Type mismatch" << 13;
    // This text has the form of a number and is merely too large, so it reports Overflow (6) and
    // not Type mismatch (13).
    QTest::newRow("beyond double") << "1e400" << "Overflow" << 6;
}

void TestConverterTiming::strictNumberFailures()
{
    QFETCH(QString, text);
    QFETCH(QString, description);
    QFETCH(int, number);
    try {
        StrictNumber(text, "Converter");
        // Reached only when nothing was thrown. Without it a reading that silently accepts bad
        // text would pass the test.
        QFAIL("no failure");
    } catch (const AppError& e) {
        QCOMPARE(e.Description(), description);
        QCOMPARE(e.Source(), QString("Converter"));
        QCOMPARE(e.Number(), number);
    }
}

void TestConverterTiming::strictNumberDecimalCommaLocale()
{
    // A default constructed QLocale is a copy of the current default, which is put back below.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const double comma = StrictNumber("2,5", "Converter");
    // What the getters write ("." decimals) still reads back.
    const double point = StrictNumber("2.5", "Converter");
    bool threw = false;
    try {
        StrictNumber("zwei", "Converter");
    } catch (const AppError&) {
        threw = true;
    }
    // The lenient reading ignores the locale: even under German settings the comma ends the
    // number, giving 2 where the strict reading gives 2.5.
    const double lenient = LeadingNumber("2,5");
    // The results are collected first and checked after this line, because a failing QCOMPARE
    // returns at once and would leave the German default in place for the tests that follow.
    QLocale::setDefault(saved);
    QCOMPARE(comma, 2.5);
    QCOMPARE(point, 2.5);
    QVERIFY(threw);
    QCOMPARE(lenient, 2.0);
}

void TestConverterTiming::wholeSeconds_data()
{
    // Rounds to the nearest whole number, with exact halves going to the even neighbour: 90.5
    // becomes 90 and 91.5 becomes 92. The seconds column is only a filler where overflow is true.
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("seconds");
    QTest::addColumn<bool>("overflow");
    QTest::newRow("90.5 to even") << 90.5 << 90 << false;
    QTest::newRow("91.5 to even") << 91.5 << 92 << false;
    QTest::newRow("0.5") << 0.5 << 0 << false;
    QTest::newRow("-0.5") << -0.5 << 0 << false;
    QTest::newRow("-1.5") << -1.5 << -2 << false;
    QTest::newRow("-2.5") << -2.5 << -2 << false;
    QTest::newRow("90.4") << 90.4 << 90 << false;
    QTest::newRow("90.6") << 90.6 << 91 << false;
    QTest::newRow("largest") << 2147483647.0 << 2147483647 << false;
    QTest::newRow("largest plus 0.4") << 2147483647.4 << 2147483647 << false;
    // The range applies to the rounded value. 2147483647.4 rounds down and fits, while
    // 2147483647.5 goes to the even 2147483648 and does not.
    QTest::newRow("rounds past largest") << 2147483647.5 << 0 << true;
    // Written as a subtraction because 2147483648 does not fit an int, so the plain negative
    // literal would have a wider type than the int column.
    QTest::newRow("smallest") << -2147483648.0 << int(-2147483647 - 1) << false;
    // The half goes to the even neighbour, which is the smallest 32 bit value itself, so this
    // still fits although the input lies below the range.
    QTest::newRow("smallest minus half to even") << -2147483648.5 << int(-2147483647 - 1) << false;
    QTest::newRow("below smallest") << -2147483649.0 << 0 << true;
    QTest::newRow("1e10") << 1e10 << 0 << true;
    QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << 0 << true;
    // NaN compares false with both limits, so a check that only asks for "too small" or "too
    // large" would let it through.
    QTest::newRow("nan") << std::numeric_limits<double>::quiet_NaN() << 0 << true;
}

void TestConverterTiming::wholeSeconds()
{
    QFETCH(double, value);
    QFETCH(int, seconds);
    QFETCH(bool, overflow);
    try {
        const qint32 got = WholeSeconds(value, "Converter");
        // Rows that expect an overflow must not get this far; the catch block makes the opposite
        // check for rows that expect a value.
        QVERIFY2(!overflow, "no overflow raised");
        QCOMPARE(got, seconds);
    } catch (const AppError& e) {
        QVERIFY2(overflow, "unexpected failure");
        QCOMPARE(e.Description(), QString("Overflow"));
        QCOMPARE(e.Source(), QString("Converter"));
        QCOMPARE(e.Number(), 6);
    }
}

void TestConverterTiming::numberText_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("whole") << 95.0 << "95";
    QTest::newRow("minus one") << -1.0 << "-1";
    QTest::newRow("zero") << 0.0 << "0";
    // A negative zero must not show its sign, since the text ends up in properties that are
    // compared as strings.
    QTest::newRow("negative zero") << -0.0 << "0";
    QTest::newRow("half") << 2.5 << "2.5";
    // The sum is really 0.30000000000000004 as a double. Expecting "0.3" fixes that the text is
    // shortened to fewer digits than a double can hold.
    QTest::newRow("sum of decimals") << 0.1 + 0.2 << "0.3";
    // Nine digits must come out in full. A six digit general format would switch to an exponent
    // and lose the last digits.
    QTest::newRow("large whole") << 123456789.0 << "123456789";
}

void TestConverterTiming::numberText()
{
    QFETCH(double, value);
    QFETCH(QString, text);
    // Once this passes, the expected text is known to be the real output, so the next check can
    // parse it in place of a second NumberText call.
    QCOMPARE(NumberText(value), text);
    // Whatever it writes, both readings agree on.
    QCOMPARE(StrictNumber(text, "Converter"), LeadingNumber(text));
}

// ---- properties ----------------------------------------------------------------

void TestConverterTiming::setStart_data()
{
    // The start is read leniently, rounded to whole seconds and then split by 60: 95 gives 1 and
    // 35. "Full" and anything below zero put "Full" into both boxes, which reads back as "-1".
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("minutes");
    QTest::addColumn<QString>("seconds");
    QTest::addColumn<QString>("start");
    QTest::newRow("95") << "95" << "1" << "35" << "95";
    QTest::newRow("Full") << "Full" << "Full" << "Full" << "-1";
    QTest::newRow("-1 with blanks") << " -1 " << "Full" << "Full" << "-1";
    QTest::newRow("-7") << "-7" << "Full" << "Full" << "-1";
    // The sign is judged before rounding. Rounding first would turn -0.4 into 0 and show 0:0
    // instead of "Full".
    QTest::newRow("-0.4") << "-0.4" << "Full" << "Full" << "-1";
    QTest::newRow("90.5 half to even") << "90.5" << "1" << "30" << "90";
    QTest::newRow("91.5 half to even") << "91.5" << "1" << "32" << "92";
    QTest::newRow("0") << "0" << "0" << "0" << "0";
    QTest::newRow("letters") << "abc" << "0" << "0" << "0";
    QTest::newRow("trailing letters") << "75s" << "1" << "15" << "75";
    QTest::newRow("blank inside") << "1 2" << "0" << "12" << "12";
    // Rounding comes before the split: 59.5 becomes 60 and then 1:0. Splitting first would leave
    // 60 in the seconds box.
    QTest::newRow("59.5 rounds to a minute") << "59.5" << "1" << "0" << "60";
    QTest::newRow("an hour") << "3600" << "60" << "0" << "3600";
    QTest::newRow("exponent") << "1e2" << "1" << "40" << "100";
    QTest::newRow("full lowercase is no sentinel") << "full" << "0" << "0" << "0";
}

void TestConverterTiming::setStart()
{
    QFETCH(QString, value);
    QFETCH(QString, minutes);
    QFETCH(QString, seconds);
    QFETCH(QString, start);
    Converter c;
    c.setConvertStart(value);
    QCOMPARE(Text(c, "CmbStartMin"), minutes);
    QCOMPARE(Text(c, "cmbStart"), seconds);
    QCOMPARE(c.ConvertStart(), start);
    // The end side is not touched.
    QCOMPARE(Text(c, "CmbClipEndMin"), QString());
    QCOMPARE(Text(c, "cmbDuration"), QString());
}

void TestConverterTiming::startFromBoxes_data()
{
    // The seconds box alone decides whether there is a start: "Full" or a negative number there
    // gives "-1" whatever the minutes say. Otherwise the result is minutes * 60 + seconds, with
    // "Full" minutes counting as 0.
    QTest::addColumn<QString>("minutes");
    QTest::addColumn<QString>("seconds");
    QTest::addColumn<QString>("start");
    QTest::newRow("Full minutes, 20 s") << "Full" << "20" << "20";
    QTest::newRow("seconds Full") << "2" << "Full" << "-1";
    QTest::newRow("seconds -1") << "2" << "-1" << "-1";
    QTest::newRow("seconds -1 with blanks") << "2" << "  -1  " << "-1";
    QTest::newRow("seconds negative") << "1" << "-5" << "-1";
    // Negative minutes are ordinary numbers: -1 * 60 + 30 = -30.
    QTest::newRow("minutes -1") << "-1" << "30" << "-30";
    QTest::newRow("both empty") << "" << "" << "0";
    QTest::newRow("decimal minutes") << "1.5" << "0" << "90";
    // The getter does not round, unlike the setter, so a typed fraction comes back as it is.
    QTest::newRow("decimal seconds") << "0" << "2.5" << "2.5";
    QTest::newRow("typed with blanks") << " 1" << "2 0" << "80";
    // Typed text is not brought into range either: 60 + 75 = 135, and the boxes keep showing 1 and
    // 75.
    QTest::newRow("seconds above 59") << "1" << "75" << "135";
}

void TestConverterTiming::startFromBoxes()
{
    QFETCH(QString, minutes);
    QFETCH(QString, seconds);
    QFETCH(QString, start);
    Converter c;
    Type(c, "CmbStartMin", minutes);
    Type(c, "cmbStart", seconds);
    QCOMPARE(c.ConvertStart(), start);
}

void TestConverterTiming::endFromBoxes_data()
{
    QTest::addColumn<QString>("minutes");
    QTest::addColumn<QString>("seconds");
    QTest::addColumn<QString>("end");
    QTest::newRow("2:05") << "2" << "5" << "125";
    // The end has no special value. Both entries go into the sum, -60 - 1 = -61, where the start
    // getter would answer "-1".
    QTest::newRow("-1 entries") << "-1" << "-1" << "-61";
    // "Full" is read leniently as 0 in both boxes, so a clip without an end reports "0" here; only
    // the duration getter tells the two apart.
    QTest::newRow("Full boxes") << "Full" << "Full" << "0";
    QTest::newRow("-1 minutes, 30 s") << "-1" << "30" << "-30";
    QTest::newRow("empty") << "" << "" << "0";
}

void TestConverterTiming::endFromBoxes()
{
    QFETCH(QString, minutes);
    QFETCH(QString, seconds);
    QFETCH(QString, end);
    Converter c;
    Type(c, "CmbClipEndMin", minutes);
    Type(c, "CmbClipEndSec", seconds);
    QCOMPARE(c.ConvertEnd(), end);
}

void TestConverterTiming::setEnd_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("minutes");
    QTest::addColumn<QString>("seconds");
    QTest::newRow("-5") << "-5" << "0" << "-5";
    QTest::newRow("125") << "125" << "2" << "5";
    // The split cuts toward zero and the remainder keeps the sign, as C++ integer division does:
    // -65 gives -1 minute and -5 seconds, not -2 and 55.
    QTest::newRow("-65") << "-65" << "-1" << "-5";
    QTest::newRow("90.5 half to even") << "90.5" << "1" << "30";
    QTest::newRow("surrounding blanks") << " 30 " << "0" << "30";
    QTest::newRow("-1 is a number here") << "-1" << "0" << "-1";
}

void TestConverterTiming::setEnd()
{
    QFETCH(QString, value);
    QFETCH(QString, minutes);
    QFETCH(QString, seconds);
    Converter c;
    c.setConvertEnd(value);
    QCOMPARE(Text(c, "CmbClipEndMin"), minutes);
    QCOMPARE(Text(c, "CmbClipEndSec"), seconds);
    // Setting the end leaves the duration box alone, although the duration getter already answers
    // from the new end.
    QCOMPARE(Text(c, "cmbDuration"), QString());
}

void TestConverterTiming::setDuration_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("durationBox");
    QTest::addColumn<QString>("endMinutes");
    QTest::addColumn<QString>("endSeconds");
    QTest::addColumn<QString>("duration");
    QTest::addColumn<QString>("end");
    QTest::newRow("start 95, 30") << "95" << "30" << "30" << "2" << "5" << "30" << "125";
    // A "Full" start counts as -1 in the sum: -1 + 30 = 29. The duration getter subtracts the same
    // -1, so 30 comes back.
    QTest::newRow("start Full, 30") << "Full" << "30" << "30" << "0" << "29" << "30" << "29";
    QTest::newRow("start 10, Full") << "10" << "Full" << "Full" << "Full" << "Full" << "-1" << "0";
    QTest::newRow("start 10, -1") << "10" << "-1" << "Full" << "Full" << "Full" << "-1" << "0";
    QTest::newRow("start 10, -3") << "10" << "-3" << "Full" << "Full" << "Full" << "-1" << "0";
    QTest::newRow("start 0, 0") << "0" << "0" << "0" << "0" << "0" << "0" << "0";
    QTest::newRow("shown exactly as passed") << "95" << " 30 " << " 30 " << "2" << "5" << "30" << "125";
    // The box keeps "2.5" as passed, but the end is the whole second 12, so the duration read back
    // is 12 - 10 = 2.
    QTest::newRow("start 10, 2.5 half to even") << "10" << "2.5" << "2.5" << "0" << "12" << "2" << "12";
    QTest::newRow("start 10, 3.5 half to even") << "10" << "3.5" << "3.5" << "0" << "14" << "4" << "14";
    QTest::newRow("an hour from 1:00") << "60" << "3600" << "3600" << "61" << "0" << "3600" << "3660";
}

void TestConverterTiming::setDuration()
{
    QFETCH(QString, start);
    QFETCH(QString, value);
    QFETCH(QString, durationBox);
    QFETCH(QString, endMinutes);
    QFETCH(QString, endSeconds);
    QFETCH(QString, duration);
    QFETCH(QString, end);
    Converter c;
    // The start has to be set first, because setConvertDuration works out the end from what the
    // start boxes hold at that moment.
    c.setConvertStart(start);
    const QString startMinutes = Text(c, "CmbStartMin");
    const QString startSeconds = Text(c, "cmbStart");
    c.setConvertDuration(value);
    QCOMPARE(Text(c, "cmbDuration"), durationBox);
    QCOMPARE(Text(c, "CmbClipEndMin"), endMinutes);
    QCOMPARE(Text(c, "CmbClipEndSec"), endSeconds);
    // The duration is worked out from the end and start boxes and not taken from the duration box,
    // which is why " 30 " in the box still reads "30".
    QCOMPARE(c.ConvertDuration(), duration);
    QCOMPARE(c.ConvertEnd(), end);
    QCOMPARE(Text(c, "CmbStartMin"), startMinutes);
    QCOMPARE(Text(c, "cmbStart"), startSeconds);
}

void TestConverterTiming::durationFromBoxes_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("endMinutes");
    QTest::addColumn<QString>("endSeconds");
    QTest::addColumn<QString>("duration");
    // The start getter answers -1 for "Full" and that value is subtracted as it stands: 30 - (-1)
    // = 31.
    QTest::newRow("start Full, end 0:30 counts the -1") << "Full" << "0" << "30" << "31";
    QTest::newRow("end seconds -1, any minutes") << "10" << "5" << "-1" << "-1";
    QTest::newRow("end seconds Full") << "10" << "5" << "Full" << "-1";
    QTest::newRow("end seconds negative") << "10" << "5" << "-2" << "-1";
    // Only the end seconds are tested for a negative value. Minutes of -1 go into the sum: -60 +
    // 30 - 0 = -30.
    QTest::newRow("end minutes -1, 30 s, start 0") << "0" << "-1" << "30" << "-30";
    QTest::newRow("end before start") << "100" << "1" << "0" << "-40";
    // Empty end seconds count as 0 and not as "Full", so the result is 0 - 20 = -20. Negative
    // differences are passed on without clamping.
    QTest::newRow("end boxes empty") << "20" << "" << "" << "-20";
    QTest::newRow("start 95, end 2:05") << "95" << "2" << "5" << "30";
}

void TestConverterTiming::durationFromBoxes()
{
    QFETCH(QString, start);
    QFETCH(QString, endMinutes);
    QFETCH(QString, endSeconds);
    QFETCH(QString, duration);
    Converter c;
    c.setConvertStart(start);
    Type(c, "CmbClipEndMin", endMinutes);
    Type(c, "CmbClipEndSec", endSeconds);
    QCOMPARE(c.ConvertDuration(), duration);
}

void TestConverterTiming::durationBoxKeepsItsTextWhileUserEditsEnd()
{
    Converter c;
    c.setConvertStart("10");
    c.setConvertDuration("20");
    QCOMPARE(Text(c, "CmbClipEndSec"), QString("30"));
    // The end moves from 30 to 50, so the getter gives 50 - 10 = 40 while the box still shows the
    // 20 set earlier.
    Type(c, "CmbClipEndSec", "50");
    QCOMPARE(Text(c, "cmbDuration"), QString("20"));
    QCOMPARE(c.ConvertDuration(), QString("40"));
    // "Full" minutes with 5 seconds is a start of 5, so the duration becomes 50 - 5 = 45.
    Type(c, "CmbStartMin", "Full");
    Type(c, "cmbStart", "5");
    QCOMPARE(Text(c, "cmbDuration"), QString("20"));
    QCOMPARE(c.ConvertDuration(), QString("45"));
}

void TestConverterTiming::durationReadBackLandsOnSameEnd_data()
{
    // With a "Full" start and an end of 30 the saved pair is -1 and 31, and -1 + 31 gives 30
    // again. The rows use seconds below 60, since a typed 1:75 would come back as 2:15.
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("endMinutes");
    QTest::addColumn<QString>("endSeconds");
    QTest::newRow("start Full") << "Full" << "0" << "30";
    QTest::newRow("start 95") << "95" << "3" << "0";
    QTest::newRow("start 0") << "0" << "1" << "1";
}

// What the clip list relies on: a duration read and written back, start first,
// brings the end boxes back where they were.
void TestConverterTiming::durationReadBackLandsOnSameEnd()
{
    QFETCH(QString, start);
    QFETCH(QString, endMinutes);
    QFETCH(QString, endSeconds);
    Converter c;
    c.setConvertStart(start);
    Type(c, "CmbClipEndMin", endMinutes);
    Type(c, "CmbClipEndSec", endSeconds);
    const QString savedStart = c.ConvertStart();
    const QString savedDuration = c.ConvertDuration();

    // A second, empty control makes sure the end boxes are filled by the two setters and not left
    // over from the first.
    Converter d;
    d.setConvertStart(savedStart);
    d.setConvertDuration(savedDuration);
    QCOMPARE(Text(d, "CmbClipEndMin"), endMinutes);
    QCOMPARE(Text(d, "CmbClipEndSec"), endSeconds);
    QCOMPARE(d.ConvertDuration(), savedDuration);
}

void TestConverterTiming::failuresChangeNoBox_data()
{
    QTest::addColumn<QString>("property");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("description");
    QTest::addColumn<int>("number");
    QTest::newRow("end empty") << "End" << "" << "Type mismatch" << 13;
    QTest::newRow("end letters") << "End" << "abc" << "Type mismatch" << 13;
    QTest::newRow("end trailing letters") << "End" << "12abc" << "Type mismatch" << 13;
    QTest::newRow("end beyond 32 bits") << "End" << "3e9" << "Overflow" << 6;
    QTest::newRow("end rounds past 32 bits") << "End" << "2147483647.5" << "Overflow" << 6;
    QTest::newRow("end beyond double") << "End" << "1e400" << "Overflow" << 6;
    QTest::newRow("duration empty") << "Duration" << "" << "Type mismatch" << 13;
    QTest::newRow("duration letters") << "Duration" << "abc" << "Type mismatch" << 13;
    QTest::newRow("duration trailing letters") << "Duration" << "30s" << "Type mismatch" << 13;
    QTest::newRow("duration beyond 32 bits") << "Duration" << "1e10" << "Overflow" << 6;
    // The duration alone fits 32 bits, but 1000 + 2147483000 = 2147484000 is past 2147483647, so
    // the sum needs its own range check.
    QTest::newRow("start plus duration beyond 32 bits") << "Duration" << "2147483000" << "Overflow" << 6;
    // The start has no type mismatch row, because its lenient reading turns letters into 0;
    // overflow is the failure shown for it.
    QTest::newRow("start beyond 32 bits") << "Start" << "1e10" << "Overflow" << 6;
}

void TestConverterTiming::failuresChangeNoBox()
{
    QFETCH(QString, property);
    QFETCH(QString, value);
    QFETCH(QString, description);
    QFETCH(int, number);
    Converter c;
    // Fills the boxes with 16:40, 17:10 and 30. Every box then holds text, so a setter that clears
    // or overwrites one before it fails is noticed.
    c.setConvertStart("1000");
    c.setConvertDuration("30");
    const QStringList before = AllTexts(c);
    QVERIFY(!before.contains(QString()));
    try {
        if (property == "End")
            c.setConvertEnd(value);
        else if (property == "Duration")
            c.setConvertDuration(value);
        else
            c.setConvertStart(value);
        QFAIL("no failure");
    } catch (const AppError& e) {
        QCOMPARE(e.Description(), description);
        QCOMPARE(e.Source(), QString("Converter"));
        QCOMPARE(e.Number(), number);
    }
    // Holds only if a setter finishes all readings and range checks before it writes its first
    // box.
    QCOMPARE(AllTexts(c), before);
}

void TestConverterTiming::persistedProperties()
{
    // With nothing stored, reading falls back to empty texts, so the boxes look like those of a
    // new control.
    PropertyBag empty;
    Converter fresh;
    fresh.ReadProperties(empty);
    QCOMPARE(Text(fresh, "cmbStart"), QString());
    QCOMPARE(Text(fresh, "cmbDuration"), QString());
    PropertyBag untouched;
    fresh.WriteProperties(untouched);
    // Empty texts equal the defaults and are not written.
    QVERIFY(!untouched.Contains("ConvertStart"));
    QVERIFY(!untouched.Contains("ConvertDuration"));

    Converter c;
    c.setConvertStart("95");
    c.setConvertDuration("30");
    PropertyBag bag;
    c.WriteProperties(bag);
    // The seconds box alone, not the property of the same name.
    QCOMPARE(bag.ReadProperty("ConvertStart", "?"), QString("35"));
    // The "?" fallback cannot be mistaken for a stored text, so a missing entry fails the
    // comparison.
    QCOMPARE(bag.ReadProperty("ConvertDuration", "?"), QString("30"));
    QVERIFY(!bag.Contains("ConvertEnd"));

    // Only the two stored texts come back. The start minutes and the end boxes stay empty, so the
    // start now reads 0 * 60 + 35 = 35 and no longer 95.
    Converter d;
    d.ReadProperties(bag);
    QCOMPARE(Text(d, "cmbStart"), QString("35"));
    QCOMPARE(Text(d, "cmbDuration"), QString("30"));
    QCOMPARE(Text(d, "CmbStartMin"), QString());
    QCOMPARE(Text(d, "CmbClipEndSec"), QString());
    QCOMPARE(d.ConvertStart(), QString("35"));
    // Reading is not a change.
    QVERIFY(!d.Changes().IsChanged("ConvertStart"));
    QVERIFY(!d.Changes().IsChanged("ConvertDuration"));
}

void TestConverterTiming::settersMarkTheirProperty()
{
    Converter c;
    c.setConvertStart("5");
    QVERIFY(c.Changes().IsChanged("ConvertStart"));
    QVERIFY(!c.Changes().IsChanged("ConvertEnd"));
    QVERIFY(!c.Changes().IsChanged("ConvertDuration"));
    // The checks build on each other: marks stay set within one control, so each setter is tested
    // for its own mark while the later properties are still unmarked.
    c.setConvertEnd("10");
    QVERIFY(c.Changes().IsChanged("ConvertEnd"));
    QVERIFY(!c.Changes().IsChanged("ConvertDuration"));
    c.setConvertDuration("Full");
    QVERIFY(c.Changes().IsChanged("ConvertDuration"));

    // A failed setter marks nothing.
    Converter d;
    try {
        d.setConvertDuration("x");
    } catch (const AppError&) {
    }
    // The mark must follow the checks in the setter. If "x" were accepted without an exception,
    // this line would also fail, so the empty catch block hides nothing.
    QVERIFY(!d.Changes().IsChanged("ConvertDuration"));
}

// Supplies main and the application object that widgets need. The generated moc file is included
// after it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestConverterTiming)
#include "tst_converter_timing.moc"
