#include "ui/SystemClipboard.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QTest>

// The clipboard a delivery pastes through: what the user had, in every format, comes back as it was.
class TestSystemClipboard : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void everyFormatComesBack()
    {
        auto* held = new QMimeData;
        held->setText("the user's");
        held->setHtml("<b>the user's</b>");
        QApplication::clipboard()->setMimeData(held);

        SystemClipboard clipboard;
        const DeliveryClipboard::Snapshot snapshot = clipboard.take();
        QVERIFY(snapshot.size() >= 2);
        clipboard.putText("from the phone");
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("from the phone"));
        clipboard.restore(snapshot);
        const QMimeData* back = QApplication::clipboard()->mimeData();
        QVERIFY(back);
        QCOMPARE(back->text(), QStringLiteral("the user's"));
        QCOMPARE(back->html(), QStringLiteral("<b>the user's</b>"));
    }

    void anEmptyClipboardStaysEmpty()
    {
        QApplication::clipboard()->clear();
        SystemClipboard clipboard;
        const DeliveryClipboard::Snapshot snapshot = clipboard.take();
        clipboard.putText("from the phone");
        clipboard.restore(snapshot);
        QVERIFY(QApplication::clipboard()->text().isEmpty());
    }
};

QTEST_MAIN(TestSystemClipboard)
#include "tst_systemclipboard.moc"
