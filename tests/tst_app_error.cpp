// How a failure that goes back to the caller is told to the user.

#include <QtTest>

#include "AppError.h"

class TestAppError : public QObject {
    Q_OBJECT

private slots:
    void message_data()
    {
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("message");
        QTest::newRow("type mismatch") << "Type mismatch" << "Converter" << 13 << "Type mismatch - Converter - 13";
        QTest::newRow("missing partner") << "Object variable or With block variable not set" << "Converter" << 91
                                         << "Object variable or With block variable not set - Converter - 91";
        QTest::newRow("empty parts") << "" << "" << 0 << " -  - 0";
        QTest::newRow("negative number") << "x" << "y" << -5 << "x - y - -5";
        QTest::newRow("other scripts") << QString::fromUtf8("Ошибка") << QString::fromUtf8("中") << 9
                                       << QString::fromUtf8("Ошибка - 中 - 9");
    }

    void message()
    {
        QFETCH(QString, description);
        QFETCH(QString, source);
        QFETCH(int, number);
        QFETCH(QString, message);
        const AppError error(description, source, number);
        QCOMPARE(error.Message(), message);
        // What std::exception callers see is the same text.
        QCOMPARE(QString::fromUtf8(error.what()), message);
        // A copy (an outcome carries one) says the same.
        const AppError copy = error;
        QCOMPARE(copy.Message(), message);
    }
};

QTEST_APPLESS_MAIN(TestAppError)
#include "tst_app_error.moc"
