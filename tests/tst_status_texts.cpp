// The status line's texts for the life of a run, as the window writes them.

#include <QtTest>

#include "StatusTexts.h"

using StatusTexts::Completion;

class TestStatusTexts : public QObject {
    Q_OBJECT

private slots:
    void starting()
    {
        QCOMPARE(StatusTexts::Starting(Operation::Convert), QString("Starting Conversion... "));
        QCOMPARE(StatusTexts::Starting(Operation::CopyClip), QString("Starting copy... "));
        // The queries leave the line as it was.
        QVERIFY(StatusTexts::Starting(Operation::InputInformation).isNull());
        QVERIFY(StatusTexts::Starting(Operation::OutputInformation).isNull());
        QVERIFY(StatusTexts::Starting(Operation(1)).isNull());
    }

    void inProgress()
    {
        QCOMPARE(StatusTexts::InProgress(Operation::Convert, 0), QString("Conversion in progress :0 seconds"));
        QCOMPARE(StatusTexts::InProgress(Operation::CopyClip, 125), QString("Copy in progress :125 seconds"));
        QVERIFY(StatusTexts::InProgress(Operation::InputInformation, 3).isNull());
    }

    void completed_data()
    {
        QTest::addColumn<bool>("copy");
        QTest::addColumn<qint64>("output");
        QTest::addColumn<qint64>("input");
        QTest::addColumn<QString>("text");
        QTest::newRow("conversion with sizes")
            << false << qint64(20) << qint64(300)
            << "Clip conversion completed in  :7 seconds, Clip Size: 20 bytes,\r\nSource Full Length: 300 bytes.";
        QTest::newRow("conversion, empty output")
            << false << qint64(0) << qint64(300)
            << "Clip conversion completed in  :7 seconds, Clip Size: 0 bytes,\r\nSource Full Length: 300 bytes.";
        QTest::newRow("conversion, output missing") << false << qint64(-1) << qint64(300)
                                                   << "Clip conversion completed in  :7 seconds";
        QTest::newRow("conversion, input missing") << false << qint64(20) << qint64(-1)
                                                  << "Clip conversion completed in  :7 seconds";
        QTest::newRow("copy with sizes")
            << true << qint64(20) << qint64(300)
            << "Clip copy completed in  :7 secondsSource Full Length: 300 bytes, Clip Size: 20 bytes.";
        QTest::newRow("copy, a size missing") << true << qint64(-1) << qint64(300) << "Clip copy completed in  :7 seconds";
    }

    void completed()
    {
        QFETCH(bool, copy);
        QFETCH(qint64, output);
        QFETCH(qint64, input);
        QFETCH(QString, text);
        QCOMPARE(StatusTexts::Completed(copy ? Completion::Copy : Completion::Conversion, 7, output, input), text);
    }

    void elapsedAcrossMidnight_data()
    {
        QTest::addColumn<QTime>("start");
        QTest::addColumn<QTime>("now");
        QTest::addColumn<qint64>("seconds");
        QTest::newRow("same second") << QTime(8, 0, 0) << QTime(8, 0, 0) << qint64(0);
        QTest::newRow("four seconds") << QTime(8, 0, 0) << QTime(8, 0, 4) << qint64(4);
        QTest::newRow("past midnight") << QTime(23, 59, 58) << QTime(0, 0, 3) << qint64(5);
    }

    void elapsedAcrossMidnight()
    {
        QFETCH(QTime, start);
        QFETCH(QTime, now);
        QFETCH(qint64, seconds);
        QCOMPARE(StatusTexts::ElapsedSeconds(start, now), seconds);
    }
};

QTEST_APPLESS_MAIN(TestStatusTexts)
#include "tst_status_texts.moc"
