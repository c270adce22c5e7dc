#include <QTemporaryDir>
#include <QTest>

#include "Media.h"
#include "MediaCorpus.h"
#include "TestPaths.h"

using MediaCorpus::Shape;
Q_DECLARE_METATYPE(MediaCorpus::Shape)

// Each file of the corpus has the shape its name promises, as ffprobe reads it, and
// the check that says so tells a plain file apart from each shape.
class TestMediaCorpus : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_plain;   // 45 s at 25 frames a second from 0, stereo AAC, keyframes 2 s apart

private slots:
    void initTestCase()
    {
        if (TestPaths::Ffmpeg().isEmpty() || TestPaths::Ffprobe().isEmpty())
            QSKIP("ffmpeg and ffprobe are needed");
        QVERIFY(Media::MajorVersionUnderTest() > 0);
        QVERIFY(m_dir.isValid());
        m_plain = Media::MakeKeyframedClip(m_dir.path(), "plain.mp4", MediaCorpus::Seconds,
                                           int(MediaCorpus::KeyframeSeconds), "320x180", "veryfast");
        QVERIFY(!m_plain.isEmpty());
    }

    void eachShape_data()
    {
        QTest::addColumn<Shape>("shape");
        for (Shape shape : MediaCorpus::AllShapes())
            QTest::newRow(qPrintable(MediaCorpus::Name(shape))) << shape;
    }
    void eachShape()
    {
        QFETCH(Shape, shape);
        const QString file = MediaCorpus::File(shape);
        QVERIFY(!file.isEmpty());
        QVERIFY(file.endsWith(u'.' + MediaCorpus::Extension(shape)));
        QCOMPARE(MediaCorpus::ShapeProblem(shape, file), QString());
        // Asked again, the same file, not made twice.
        QCOMPARE(MediaCorpus::File(shape), file);
        if (shape != Shape::LongGop && MediaCorpus::HasVideo(shape)) {
            const QList<double> keys = MediaCorpus::KeyframeTimes(file);
            QVERIFY2(keys.size() >= int(MediaCorpus::Seconds / MediaCorpus::KeyframeSeconds) - 1,
                     qPrintable(QString::number(keys.size())));
        }
    }

    // The check is no formality: an ordinary file has none of the shapes.
    void plainFileHasNoShape_data()
    {
        QTest::addColumn<Shape>("shape");
        for (Shape shape : MediaCorpus::AllShapes())
            QTest::newRow(qPrintable(MediaCorpus::Name(shape))) << shape;
    }
    void plainFileHasNoShape()
    {
        QFETCH(Shape, shape);
        const QString problem = MediaCorpus::ShapeProblem(shape, m_plain);
        QVERIFY2(!problem.isEmpty(), "a plain 25 fps file from 0 passed the check");
    }
};

QTEST_GUILESS_MAIN(TestMediaCorpus)
#include "tst_media_corpus.moc"
