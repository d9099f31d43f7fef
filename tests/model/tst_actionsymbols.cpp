/*
 * Table-driven test of how ActionSymbols::guess picks a symbol name for an action title. QTest
 * runs guess once per row of guess_data, and each row pairs a title with the expected symbol or
 * with none. The rows pin down word splitting, phrase matching, accents and which keyword wins;
 * none depends on another.
 */
#include "model/ActionSymbols.h"

#include <QTest>

class TestActionSymbols : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void guess_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<std::optional<QString>>("symbol");
        // An empty optional stands for "no symbol".
        const std::optional<QString> none;
        auto s = [](const char* text) { return std::optional(QString::fromUtf8(text)); };
        QTest::newRow("zoom in") << QStringLiteral("Zoom In") << s("plus.magnifyingglass");
        // The hyphen is dropped, not read as a space, so the two words run together and the phrase
        // matched in the row above is gone.
        QTest::newRow("hyphen merges the words") << QStringLiteral("Zoom-In") << none;
        QTest::newRow("ellipsis dropped") << QStringLiteral("Save As…") << s("square.and.arrow.down");
        QTest::newRow("closed is not close")
            << QStringLiteral("Reopen Closed Tab") << s("arrow.uturn.backward");
        QTest::newRow("slash merges the words") << QStringLiteral("Play/Pause") << none;
        // A broken phrase can still yield a symbol, here a different one from the "New Window"
        // row.
        QTest::newRow("two spaces break the phrase") << QStringLiteral("New  Tab") << s("square.and.pencil");
        QTest::newRow("earlier specific row wins")
            << QStringLiteral("New Window") << s("macwindow.badge.plus");
        QTest::newRow("whole words only") << QStringLiteral("Renew") << none;
        QTest::newRow("portuguese") << QStringLiteral("Nova janela") << s("macwindow.badge.plus");
        QTest::newRow("portuguese accent")
            << QStringLiteral("Ecrã completo") << s("arrow.up.left.and.arrow.down.right");
        // Here the tilde is a separate mark, U+0303 after a plain a, and must give the same result
        // as the composed spelling above.
        QTest::newRow("decomposed accent matches")
            << QStringLiteral("Ecra\u0303 completo") << s("arrow.up.left.and.arrow.down.right");
        QTest::newRow("upper-case accented letters")
            << QStringLiteral("HISTÓRICO") << s("clock.arrow.circlepath");
        QTest::newRow("tab is not a space") << QStringLiteral("Zoom\tIn") << none;
        QTest::newRow("no-break space is dropped") << QStringLiteral("Zoom\u00a0In") << none;
        QTest::newRow("punctuation around a word") << QStringLiteral("(Undo!)") << s("arrow.uturn.backward");
        QTest::newRow("digits are kept") << QStringLiteral("Export 2 PNG") << s("square.and.arrow.up");
        QTest::newRow("last row") << QStringLiteral("Keyboard Settings") << s("gearshape");
        QTest::newRow("keyboard alone") << QStringLiteral("Teclado") << s("keyboard");
        QTest::newRow("three-word keyword")
            << QStringLiteral("Responder a todos") << s("arrowshape.turn.up.left.2");
        QTest::newRow("empty") << QString() << none;
        QTest::newRow("only punctuation") << QStringLiteral("…!?") << none;
        QTest::newRow("nothing known") << QStringLiteral("Frobnicate") << none;
    }

    void guess()
    {
        // QFETCH looks a column up by the variable's name and type, so both must match addColumn.
        QFETCH(QString, title);
        QFETCH(std::optional<QString>, symbol);
        QCOMPARE(ActionSymbols::guess(title), symbol);
    }
};

QTEST_GUILESS_MAIN(TestActionSymbols)
#include "tst_actionsymbols.moc"
