#include <QTest>

#include "LatestRequest.h"

// Steps of a script, blank-separated: "aT" asks for T and expects it to start now,
// "wT" asks for T and expects it to wait, "dT" ends the running one and expects T to
// start next, "d-" ends it and expects nothing to start, "r" resets; "?T" expects a
// frame for T to be wanted, "!T" not.
class TestLatestRequest : public QObject {
    Q_OBJECT

private slots:
    void Script_data()
    {
        QTest::addColumn<QString>("script");
        QTest::newRow("one at a time") << "a10 ?10 d- !20";
        QTest::newRow("typing while it runs: only the last waits") << "a10 w11 w12 w13 !10 !12 ?13 d13 d-";
        QTest::newRow("the running one is asked again") << "a10 w20 w10 d- ?10";
        QTest::newRow("a finished old frame is not shown") << "a10 w20 !10 d20 ?20 d-";
        QTest::newRow("after the end, a new one starts at once") << "a10 d- a20 ?20 d-";
        QTest::newRow("reset: nothing wanted, nothing waits") << "a10 w20 r !10 !20 d- a30 ?30 d-";
        QTest::newRow("reset keeps one running, the next waits for it") << "a10 r w40 d40 ?40 d-";
        // The one running was for another input: the same time asked anew needs a run of its own.
        QTest::newRow("reset, then the running time asked again") << "a10 r w10 ?10 d10 ?10 d-";
        QTest::newRow("reset, the running time asked again, then another") << "a10 r w10 w20 d20 ?20 d-";
    }

    void Script()
    {
        QFETCH(QString, script);
        LatestRequest requests;
        int inFlight = 0;
        for (const QString& step : script.split(u' ', Qt::SkipEmptyParts)) {
            const QChar kind = step.at(0);
            const QString rest = step.mid(1);
            const qint64 time = rest.toLongLong();
            if (kind == u'a' || kind == u'w') {
                const bool starts = requests.Ask(time);
                QVERIFY2(starts == (kind == u'a'), qPrintable(step));
                inFlight += starts ? 1 : 0;
            } else if (kind == u'd') {
                const std::optional<qint64> next = requests.Done();
                --inFlight;
                if (rest == u"-") {
                    QVERIFY2(!next, qPrintable(step));
                } else {
                    QVERIFY2(next && *next == time, qPrintable(step));
                    ++inFlight;
                }
            } else if (kind == u'r') {
                requests.Reset();
            } else if (kind == u'?') {
                QVERIFY2(requests.Wanted(time), qPrintable(step));
            } else if (kind == u'!') {
                QVERIFY2(!requests.Wanted(time), qPrintable(step));
            }
            // Never more than one extraction at a time.
            QVERIFY2(inFlight >= 0 && inFlight <= 1, qPrintable(step));
            QCOMPARE(requests.Running().has_value(), inFlight == 1);
        }
        QCOMPARE(inFlight, 0);
    }
};

QTEST_GUILESS_MAIN(TestLatestRequest)
#include "tst_latest_request.moc"
