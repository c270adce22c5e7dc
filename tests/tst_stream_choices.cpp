/*
 * Checks the text form of stream choices: writing and reading back, surviving the two places it is
 * stored, and reading damaged text. The data slots build choices or raw text, and the matching
 * test slots run them through ToText and FromText. Empty text and the default rule stand for each
 * other in both directions. The store test puts the same text into a "|"-joined clip value and a
 * store file, so the text must not contain a character that either of them splits on or changes.
 */
#include <QTest>

#include "NameValueCollection.h"
#include "QueueJob.h"
#include "StreamChoices.h"

Q_DECLARE_METATYPE(StreamChoices)

namespace {

// The last two values are the default and forced flags, so a file made here is forced and not
// default.
StreamChoices WithExternal(const QString& path, const QString& language = QStringLiteral("fra"))
{
    StreamChoices choices;
    choices.externals << ExternalSubtitle{path, language, false, true};
    return choices;
}

} // namespace

class TestStreamChoices : public QObject {
    Q_OBJECT

private slots:
    void defaultRule()
    {
        const StreamChoices none;
        QVERIFY(none.IsDefaultRule());
        QCOMPARE(none.ToText(), QString());
        QVERIFY(StreamChoices::FromText(QString()).IsDefaultRule());
    }

    void roundTrip_data()
    {
        QTest::addColumn<StreamChoices>("choices");
        StreamChoices chosen;
        // The three values are keep, default and forced. Stream 1 is dropped, 2 kept as default, 4
        // kept as forced and 12 kept with both, which also covers an index of two digits.
        chosen.streams.insert(1, StreamChoice{false, false, false});
        chosen.streams.insert(2, StreamChoice{true, true, false});
        chosen.streams.insert(4, StreamChoice{true, false, true});
        chosen.streams.insert(12, StreamChoice{true, true, true});
        QTest::newRow("streams") << chosen;
        StreamChoices burn = chosen;
        // A false first value makes the number a stream index of the input; true makes it a
        // position in the externals list, so {true, 0} is the first file.
        burn.burnIn = BurnInSubtitle{false, 3};
        QTest::newRow("burn-in of a stream") << burn;
        StreamChoices burnFile = WithExternal("/tmp/a.srt");
        burnFile.burnIn = BurnInSubtitle{true, 0};
        QTest::newRow("burn-in of a file") << burnFile;
        QTest::newRow("plain file") << WithExternal("/home/u/Films/film.eng.srt", "eng");
        QTest::newRow("no language") << WithExternal("/tmp/x.ass", "");
        // Every character the store, a clip value or the choices' own text treat specially.
        QTest::newRow("hostile file") << WithExternal(QString::fromUtf8("/tmp/a|b#c\"d\\e\tf\ng\rh;i,j=k+l%m 中 Видео é .srt "));
        QTest::newRow("hostile language") << WithExternal("/tmp/a.srt", QString::fromUtf8("fr;a,b=c|d#\"中"));
        StreamChoices two = WithExternal("/tmp/one.srt", "eng");
        two.externals << ExternalSubtitle{"/tmp/two.ass", "deu", true, false};
        two.streams.insert(0, StreamChoice{true, false, false});
        QTest::newRow("two files") << two;
    }

    // The text reads back as the same choices, and holds nothing that the store, a clip
    // value ("|"-joined) or the plain writer's code page would change.
    void roundTrip()
    {
        QFETCH(StreamChoices, choices);
        const QString text = choices.ToText();
        QVERIFY(!text.isEmpty());
        for (QChar c : text) {
            // Non-ASCII letters must arrive percent-encoded, so the ranges are spelled out instead
            // of using QChar::isLetter, which would accept them.
            const bool plain = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')
                || QStringLiteral("-._~%=+,;").contains(c);
            QVERIFY2(plain, qPrintable(text));
        }
        QCOMPARE(StreamChoices::FromText(text), choices);
    }

    // Through a store file and a clip value whose twelve values come first.
    void throughStoreAndClip()
    {
        StreamChoices choices = WithExternal(QString::fromUtf8("/tmp/Ça|va #1 \"x\".srt"));
        choices.streams.insert(2, StreamChoice{true, true, true});
        QStringList twelve;
        for (int i = 0; i < QueueJob::ValueCount; ++i)
            twelve << QStringLiteral("v%1").arg(i);
        // The choices go last, as field thirteen, so the positions of the first twelve stay as
        // they were.
        const QString clip = QueueJob(twelve).ClipValue() + u'|' + choices.ToText();

        NameValueCollection store;
        store.setItem("Clip with streams", clip);
        store.setItem("Converter_Form_Streams", choices.ToText());
        NameValueCollection back;
        back.ParseContents(store.BuildContents());
        QCOMPARE(back.Item(QStringLiteral("Converter_Form_Streams")), choices.ToText());
        const QStringList fields = back.Item(QStringLiteral("Clip with streams")).split(u'|');
        // The path contains a "|", so an unescaped one would give more than one extra field here.
        QCOMPARE(fields.size(), QueueJob::ValueCount + 1);
        QCOMPARE(StreamChoices::FromText(fields.last()), choices);
        // An older reader takes the twelve and ignores what follows.
        QueueJob job;
        QVERIFY(QueueJob::FromClipValue(back.Item(QStringLiteral("Clip with streams")), job));
        QCOMPARE(job.values, twelve);
    }

    void unreadable_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("kept");   // what is read of it, as text again
        QTest::newRow("garbage") << "hello world" << "";
        QTest::newRow("unknown items skipped") << "zoom=3;1=drop;future=x+y" << "1=drop";
        // An index is plain digits: a sign, a letter or an exponent makes the item unreadable, and
        // only 3 is left.
        QTest::newRow("bad index") << "a=keep;-1=keep;+2=keep;1e0=keep;3=keep" << "3=keep";
        QTest::newRow("bad choice") << "1=maybe;2=keep+default" << "2=keep+default";
        QTest::newRow("empty items") << ";;2=drop;;" << "2=drop";
        // x0 means the first subtitle file, but the text lists none, so the burn-in is dropped.
        QTest::newRow("burn of a missing file") << "burn=x0" << "";
        QTest::newRow("bad burn") << "burn=s;burn=x" << "";
        // The parts are language, flags and path. The first item has only two parts and the second
        // an empty path, so only the third is kept.
        QTest::newRow("bad file item") << "sub=fra,forced;sub=,,;sub=eng,,%2Fa.srt" << "sub=eng,,%2Fa.srt";
        QTest::newRow("unknown flag dropped") << "1=keep+loud+forced" << "1=keep+forced";
    }

    void unreadable()
    {
        QFETCH(QString, text);
        QFETCH(QString, kept);
        // Comparing the rewritten text shows both what was kept and that nothing else was picked
        // up.
        QCOMPARE(StreamChoices::FromText(text).ToText(), kept);
    }
};

QTEST_GUILESS_MAIN(TestStreamChoices)
#include "tst_stream_choices.moc"
