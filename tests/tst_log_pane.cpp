#include <QRandomGenerator>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

#include "LogPane.h"

// The log pane fed as the main window feeds it: appended output, now and then a
// trailer (the separator of a finished run) that the next output takes away. After
// every redraw the document must hold exactly what a pane drawn from scratch would
// show for the last Limit characters, with the caret at the end, and the redraw
// must have touched only what changed.
namespace {

const QString Separator = QStringLiteral("\r\n") + QString(80, u'=') + QStringLiteral("\r\n");

// Pieces of output as the converter collects them: "\r" already widened to "\r\n",
// so a child's CR LF arrives as "\r\n\n"; letters outside the BMP are surrogate pairs.
const QStringList Pieces = {
    QStringLiteral("frame=  120 fps= 30 q=2.0 size=   1024kB time=00:00:04.00 bitrate=2097.2kbits/s\r\n"),
    QStringLiteral("line with CR LF\r\n\n"),
    QStringLiteral("plain line\n"),
    QStringLiteral("\n"),
    QStringLiteral("\r\r\n"),
    QStringLiteral("\r\n"),
    QStringLiteral("\r"),
    QStringLiteral("caf\u00e9 \U0001F600\U0001F3AC \u4e2d\u6587 "),
    QStringLiteral("\U0001D11E"),
    QStringLiteral("x"),
};

QString Flood(QRandomGenerator& random, qsizetype length)
{
    QString text;
    while (text.size() < length)
        text += Pieces[random.bounded(int(Pieces.size()))];
    return text;
}

class Fixture {
public:
    Fixture()
    {
        pane.resize(600, 300);
        QObject::connect(pane.document(), &QTextDocument::contentsChange, [this](int, int, int added) {
            addedByRedraw += added;
        });
    }

    void Append(const QString& text)
    {
        pane.Append(text);
        output += text;
        trailer.clear();
        changed += text.size() + Separator.size();
    }
    void SetTrailer(const QString& text)
    {
        pane.SetTrailer(text);
        trailer = text;
        changed += text.size();
    }
    QString Expected() const { return (output + trailer).right(LogPane::Limit); }

    // Redraws and says what is wrong with the result, if anything.
    QString Redraw()
    {
        addedByRedraw = 0;
        pane.Flush();
        const QString expected = Expected();
        QString fault;
        if (pane.Text() != expected)
            fault = QStringLiteral("Text() is not the last %1 characters").arg(LogPane::Limit);
        else if (pane.toPlainText() != LogPane::ForDisplay(expected))
            fault = QStringLiteral("the document differs from the display of the text");
        else if (pane.textCursor().position() != pane.document()->characterCount() - 1)
            fault = QStringLiteral("the caret is not at the end");
        else if (rebuildAllowed < 0 && addedByRedraw > changed + 8)
            fault = QStringLiteral("the redraw inserted %1 characters for %2 changed ones")
                        .arg(addedByRedraw)
                        .arg(changed);
        changed = 0;
        rebuildAllowed = -1;
        return fault;
    }

    LogPane pane;
    QString output;
    QString trailer;
    qint64 changed = 0;
    qint64 addedByRedraw = 0;
    int rebuildAllowed = 0; // the first redraw fills the pane
};

} // namespace

class TestLogPane : public QObject {
    Q_OBJECT
private slots:
    void floods_data()
    {
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<int>("largestChunk");
        QTest::addColumn<int>("chunksPerRedraw");
        QTest::addColumn<int>("total");
        QTest::newRow("256-character chunks, frequent redraws") << 1u << 256 << 4 << 250000;
        QTest::newRow("tiny chunks") << 2u << 7 << 60 << 120000;
        QTest::newRow("chunks larger than the pane now and then") << 3u << 90000 << 2 << 600000;
        QTest::newRow("a redraw for every chunk") << 4u << 300 << 1 << 200000;
    }

    void floods()
    {
        QFETCH(quint32, seed);
        QFETCH(int, largestChunk);
        QFETCH(int, chunksPerRedraw);
        QFETCH(int, total);
        QRandomGenerator random(seed);
        const QString flood = Flood(random, total);
        Fixture f;
        qsizetype at = 0;
        int redraws = 0;
        while (at < flood.size()) {
            const int chunks = 1 + random.bounded(chunksPerRedraw);
            bool large = false;
            for (int i = 0; i < chunks && at < flood.size(); ++i) {
                const qsizetype size = std::min<qsizetype>(1 + random.bounded(largestChunk), flood.size() - at);
                large = large || size > LogPane::Limit / 2;
                f.Append(flood.mid(at, size));
                at += size;
                // A run ends now and then; the next output takes its separator away.
                if (random.bounded(40) == 0)
                    f.SetTrailer(random.bounded(2) ? Separator : Pieces[random.bounded(int(Pieces.size()))]);
            }
            if (large)
                f.rebuildAllowed = 1;
            const QString fault = f.Redraw();
            QVERIFY2(fault.isEmpty(),
                     qPrintable(QStringLiteral("redraw %1 at %2: %3").arg(redraws).arg(at).arg(fault)));
            ++redraws;
        }
        QVERIFY(f.output.size() > 2 * LogPane::Limit);
    }

    void cutFallsInside_data()
    {
        QTest::addColumn<QString>("piece");
        QTest::newRow("widened CR LF") << QStringLiteral("\r\n\n");
        QTest::newRow("widened CR") << QStringLiteral("\r\n");
        QTest::newRow("CR before a widened CR") << QStringLiteral("\r\r\n");
        QTest::newRow("surrogate pair") << QStringLiteral("\U0001F600");
        QTest::newRow("surrogate pairs and line ends") << QStringLiteral("\U0001F600\r\n\n\U0001F3AC\r\n");
    }

    void cutFallsInside()
    {
        // The pane's first character falls on every position of the piece in turn,
        // moving on by one character per redraw, and once by the separator's length back.
        QFETCH(QString, piece);
        Fixture f;
        f.Append(QString(8, u'a'));
        QVERIFY2(f.Redraw().isEmpty(), "first fill");
        f.Append(piece + QString(LogPane::Limit - 8 - piece.size() - 1, u'b') + QStringLiteral("\n"));
        QString fault = f.Redraw();
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        // Now the piece begins at 8; step the cut through it.
        for (qsizetype step = 0; step < 8 + piece.size() + 3; ++step) {
            f.Append(step % 2 ? QStringLiteral("\r") : QStringLiteral("\n"));
            fault = f.Redraw();
            QVERIFY2(fault.isEmpty(), qPrintable(QStringLiteral("step %1: %2").arg(step).arg(fault)));
        }
        // A separator pushes the cut further; the next output takes it away again.
        f.Append(QString(400, u'c') + piece);
        QVERIFY2(f.Redraw().isEmpty(), "before the separator");
        for (int i = 0; i < piece.size() + 2; ++i) {
            f.SetTrailer(Separator);
            fault = f.Redraw();
            QVERIFY2(fault.isEmpty(), qPrintable(QStringLiteral("with the separator: %1").arg(fault)));
            f.Append(piece.left(i + 1));
            fault = f.Redraw();
            QVERIFY2(fault.isEmpty(), qPrintable(QStringLiteral("separator taken away: %1").arg(fault)));
        }
    }

    void trailerTakenAway_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("trailer");
        QTest::addColumn<QString>("next");
        QTest::newRow("CR CR, then CR, then LF") << u"a\r\r"_qs << u"\r"_qs << u"\n"_qs;
        QTest::newRow("CR, then LF, then LF") << u"a\r"_qs << u"\n"_qs << u"\n"_qs;
        QTest::newRow("CR LF, then LF, then a letter") << u"a\r\n"_qs << u"\n"_qs << u"b"_qs;
        QTest::newRow("CR, then the separator, then CR LF") << u"a\r"_qs << Separator << u"\r\n"_qs;
        QTest::newRow("high surrogate, then its pair") << u"a\xd83d"_qs << u"\xde00"_qs << u"\xde00"_qs;
    }

    void trailerTakenAway()
    {
        // The units of the line ends on both sides of the output's end are read again
        // when the trailer goes, also when the pane is full and its head moves back.
        QFETCH(QString, output);
        QFETCH(QString, trailer);
        QFETCH(QString, next);
        for (const qsizetype before : {qsizetype(0), LogPane::Limit - 1, LogPane::Limit + 5}) {
            Fixture f;
            f.Append(QString(before, u'x') + output);
            QString fault = f.Redraw();
            QVERIFY2(fault.isEmpty(), qPrintable(fault));
            f.SetTrailer(trailer);
            fault = f.Redraw();
            QVERIFY2(fault.isEmpty(), qPrintable(QStringLiteral("with the trailer: %1").arg(fault)));
            f.Append(next);
            fault = f.Redraw();
            QVERIFY2(fault.isEmpty(), qPrintable(QStringLiteral("trailer taken away: %1").arg(fault)));
        }
    }

    void clearAndShowTail()
    {
        Fixture f;
        QRandomGenerator random(7);
        f.Append(Flood(random, 70000));
        QVERIFY(f.Redraw().isEmpty());
        f.pane.Clear();
        QCOMPARE(f.pane.Text(), QString());
        QCOMPARE(f.pane.toPlainText(), QString());
        f.output.clear();
        f.Append(QStringLiteral("after clearing\r\n"));
        QString fault = f.Redraw();
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        QCOMPARE(f.pane.toPlainText(), QStringLiteral("after clearing\n"));

        // Text that does not continue the output replaces it.
        const QString other = Flood(random, 65000);
        f.pane.ShowTail(other);
        f.output = other;
        f.rebuildAllowed = 1;
        fault = f.Redraw();
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        f.Append(QStringLiteral("more\r\n"));
        fault = f.Redraw();
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }

    // Output that keeps coming is drawn at the pane's own pace, not at every frame the
    // screen could show: in a flood each redraw of the window of text costs the run.
    void outputThatKeepsComingIsDrawnAtItsOwnPace()
    {
        Fixture f;
        f.pane.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.pane));
        int paints = 0;
        struct Counter : QObject {
            int* paints;
            bool eventFilter(QObject*, QEvent* event) override
            {
                if (event->type() == QEvent::Paint)
                    ++*paints;
                return false;
            }
        } counter;
        counter.paints = &paints;
        f.pane.viewport()->installEventFilter(&counter);
        QRandomGenerator random(5);
        QTimer feed;
        QObject::connect(&feed, &QTimer::timeout, [&] { f.Append(Flood(random, 300)); });
        feed.start(2);
        constexpr int WatchedMs = 1000;
        QTest::qWait(WatchedMs);
        feed.stop();
        f.pane.viewport()->removeEventFilter(&counter);
        QVERIFY2(paints <= WatchedMs / LogPane::FloodInterval + 2, qPrintable(QString::number(paints)));
        QVERIFY2(paints >= 2, qPrintable(QString::number(paints)));
        f.rebuildAllowed = 1;
        const QString fault = f.Redraw();
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }

    void updatesWaitForTheRedraw()
    {
        LogPane pane;
        pane.Append(QStringLiteral("one\r\n"));
        pane.Append(QStringLiteral("two"));
        // Noted at once, drawn later.
        QCOMPARE(pane.Text(), QStringLiteral("one\r\ntwo"));
        QCOMPARE(pane.toPlainText(), QString());
        QTRY_COMPARE(pane.toPlainText(), QStringLiteral("one\ntwo"));
        pane.SetTrailer(Separator);
        pane.Flush();
        QCOMPARE(pane.toPlainText(), LogPane::ForDisplay(QStringLiteral("one\r\ntwo") + Separator));
        pane.Append(QString());
        pane.Flush();
        QCOMPARE(pane.Text(), QStringLiteral("one\r\ntwo"));
        QCOMPARE(pane.toPlainText(), QStringLiteral("one\ntwo"));
    }
};

QTEST_MAIN(TestLogPane)
#include "tst_log_pane.moc"
