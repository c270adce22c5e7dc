// The bounded tail that the runner, the run's collection and the log pane keep.

#include <QtTest>

#include "CappedText.h"

namespace {

const QString Pair = QString::fromUtf8("\U0001F600"); // two UTF-16 units

QString Letters(int n, int from = 0)
{
    QString s;
    for (int i = 0; i < n; ++i)
        s += QChar(u'a' + (from + i) % 26);
    return s;
}

bool StartsInsideAPair(const QString& text)
{
    return !text.isEmpty() && text.at(0).isLowSurrogate();
}

} // namespace

class TestCappedText : public QObject {
    Q_OBJECT

private slots:
    // Up to TrimAt everything stays; past it the oldest go down to Keep, and what
    // is held is always the newest part of everything appended.
    void keepsTheNewestPart_data()
    {
        QTest::addColumn<int>("keep");
        QTest::addColumn<int>("trimAt");
        QTest::addColumn<int>("piece");
        QTest::addColumn<int>("pieces");
        QTest::newRow("never full") << 100 << 150 << 10 << 15;
        QTest::newRow("exactly full") << 100 << 150 << 10 << 15;
        QTest::newRow("many trims") << 100 << 150 << 7 << 500;
        QTest::newRow("pieces longer than the cap") << 10 << 20 << 45 << 9;
        QTest::newRow("trim at keep") << 64 << 64 << 5 << 100;
    }

    void keepsTheNewestPart()
    {
        QFETCH(int, keep);
        QFETCH(int, trimAt);
        QFETCH(int, piece);
        QFETCH(int, pieces);
        CappedText text(keep, trimAt);
        QString all;
        int trims = 0;
        for (int i = 0; i < pieces; ++i) {
            const qint64 dropped = text.Dropped();
            const QString p = Letters(piece, i * piece);
            all += p;
            text.Append(p);
            QVERIFY(text.Size() <= qMax(trimAt, 0));
            trims += text.Dropped() != dropped;
            QCOMPARE(text.Dropped() + text.Size(), all.size());
            QVERIFY(all.endsWith(text.Text()));
        }
        if (all.size() > trimAt) {
            QVERIFY(text.Size() >= keep);
            // Rarely: once per (trimAt - keep) characters at most, when that is more than a piece.
            if (trimAt - keep > piece)
                QVERIFY2(trims <= all.size() / (trimAt - keep) + 1, qPrintable(QString::number(trims)));
        } else {
            QCOMPARE(text.Text(), all);
            QCOMPARE(text.Dropped(), 0);
        }
    }

    void tails_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("n");
        QTest::addColumn<QString>("tail");
        QTest::newRow("shorter than n") << "abc" << 5 << "abc";
        QTest::newRow("exactly n") << "abcde" << 5 << "abcde";
        QTest::newRow("longer") << "abcdefg" << 3 << "efg";
        QTest::newRow("cut through a pair") << "ab" + Pair + "cd" << 3 << "cd";
        QTest::newRow("cut before a pair") << "ab" + Pair + "cd" << 4 << Pair + "cd";
        QTest::newRow("a lone low half stays") << "a" + QString(QChar(0xDC00)) + "b" << 2 << QString(QChar(0xDC00)) + "b";
    }

    void tails()
    {
        QFETCH(QString, text);
        QFETCH(int, n);
        QFETCH(QString, tail);
        QCOMPARE(CappedText::TailOf(text, n), tail);
        CappedText capped(1000, 2000);
        capped.Append(text);
        QCOMPARE(capped.Tail(n), tail);
    }

    // A trim that would leave the second half of a pair at the front drops it too.
    void trimNeverBreaksAPair()
    {
        for (int offset = 0; offset < 4; ++offset) {
            CappedText text(10, 12);
            text.Append(Letters(offset));
            for (int i = 0; i < 40; ++i)
                text.Append(Pair);
            QVERIFY2(!StartsInsideAPair(text.Text()), qPrintable(QString::number(offset)));
            QVERIFY(text.Size() <= 12);
        }
    }

    void clearStartsAfresh()
    {
        CappedText text(4, 8);
        text.Append(Letters(20));
        QVERIFY(text.Dropped() > 0);
        text.Clear();
        QCOMPARE(text.Size(), 0);
        QCOMPARE(text.Dropped(), 0);
        text.Append(u"xy");
        QCOMPARE(text.Text(), QString("xy"));
    }
};

QTEST_APPLESS_MAIN(TestCappedText)
#include "tst_capped_text.moc"
