#include "core/json.h"
#include <QTest>
class TstJson : public QObject { Q_OBJECT private Q_SLOTS: void smoke() { QVERIFY(lumora::parseJson(QByteArrayView("{}"))); } };
QTEST_GUILESS_MAIN(TstJson)
#include "tst_json.moc"
