// The recorder panel as a window: its title and texts, plain text only, key presses turned into the
// bridge's key space, and which closings count as the user's cancel.
#include "platform/MacKeys.h"
#include "tests/support/PanelKeys.h"
#include "ui/widgets/ShortcutRecorderPanel.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using MacKey = std::optional<std::pair<quint16, quint64>>;

namespace {

// X keycodes are the key positions (evdev codes) plus 8.
constexpr quint32 xK = 37 + 8;
// Q sits at evdev position 16, so its X keycode is 24; macKey() has to undo the same offset of 8
// before it looks the position up.
constexpr quint32 xQ = 16 + 8;
constexpr quint32 xEscape = 1 + 8;
constexpr quint32 xF5 = 63 + 8;
constexpr quint32 xControl = 29 + 8;

// Gives the texts of the labels now on screen, in the order of the object tree and not by
// position, so the comparisons below depend on the order in which the panel builds its labels. A
// hidden label is left out, while a visible one without text would add an empty string and fail
// the comparison.
QStringList texts(const QWidget* window)
{
    QStringList shown;
    for (const QLabel* label : window->findChildren<QLabel*>())
        if (label->isVisible())
            shown.append(label->text());
    return shown;
}

} // namespace

class TestShortcutRecorderPanel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void showsWhatWasCapturedAsPlainText();
    void keysBecomeMacKeys_data();
    void keysBecomeMacKeys();
    void keyPressesReachTheRecorder();
    void onlyTheUsersClosingCancels();
};

void TestShortcutRecorderPanel::showsWhatWasCapturedAsPlainText()
{
    ShortcutRecorderPanel panel;
    panel.open({QStringLiteral("<b>Dev</b>"), std::nullopt, std::nullopt});
    QWidget* window = panel.window();
    QVERIFY(window->isVisible());
    QCOMPARE(window->windowTitle(), QStringLiteral("New shortcut"));
    QVERIFY(window->windowFlags() & Qt::WindowStaysOnTopHint);
    QVERIFY(window->windowFlags() & Qt::Tool);
    QCOMPARE(window->width(), 360);
    // Nothing is captured yet: the ellipsis stands where the keys will be and no action is named,
    // so three texts show where the captured state below has four.
    QCOMPARE(texts(window),
             (QStringList{"Press the new shortcut for <b>Dev</b>", "…", "Press it on this keyboard."}));
    // Hidden labels are checked too. A QLabel starts with Qt::AutoText, which takes a text with
    // tags for rich text and would show this name as a bold Dev.
    for (const QLabel* label : window->findChildren<QLabel*>())
        QCOMPARE(label->textFormat(), Qt::PlainText);

    // The window pointer isn't fetched again, so show() has to change the open window in place and
    // not build another.
    panel.show({QStringLiteral("<b>Dev</b>"), QStringLiteral("⇧⌘K"), QStringLiteral("<i>Export</i>")});
    QCOMPARE(texts(window), (QStringList{"Press the new shortcut for <b>Dev</b>", "⇧⌘K", "<i>Export</i>",
                                         "Press again to change it. Save on your iPhone."}));
}

void TestShortcutRecorderPanel::keysBecomeMacKeys_data()
{
    QTest::addColumn<quint32>("scanCode");
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<MacKey>("expected");
    using Mac = MacKey;
    // Keycode 45 less 8 is position 37, which is K, and K is 40 on a Mac. Control turns into
    // Command, while Shift stays Shift.
    QTest::newRow("control shift k") << xK << int(Qt::Key_K) << (Qt::ControlModifier | Qt::ShiftModifier)
                                     << Mac({40, MacKeys::commandFlag | MacKeys::shiftFlag});
    // A single modifier is wrapped in Qt::KeyboardModifiers because QTest wants the streamed type
    // to match the column's exactly; two joined with | have that type already.
    QTest::newRow("control q") << xQ << int(Qt::Key_Q) << Qt::KeyboardModifiers(Qt::ControlModifier)
                               << Mac({12, MacKeys::commandFlag});
    QTest::newRow("alt is option") << xK << int(Qt::Key_K) << Qt::KeyboardModifiers(Qt::AltModifier)
                                   << Mac({40, MacKeys::optionFlag});
    // Control is taken by Command, so the Mac's own Control comes from the Super key, which Qt
    // reports as MetaModifier on X11.
    QTest::newRow("super is control")
        << xK << int(Qt::Key_K) << Qt::KeyboardModifiers(Qt::MetaModifier) << Mac({40, MacKeys::controlFlag});
    QTest::newRow("control super shift q")
        << xQ << int(Qt::Key_Q) << (Qt::ControlModifier | Qt::MetaModifier | Qt::ShiftModifier)
        << Mac({12, MacKeys::commandFlag | MacKeys::controlFlag | MacKeys::shiftFlag});
    QTest::newRow("escape") << xEscape << int(Qt::Key_Escape) << Qt::KeyboardModifiers() << Mac({53, 0});
    QTest::newRow("f5") << xF5 << int(Qt::Key_F5) << Qt::KeyboardModifiers() << Mac({96, 0});
    // Keycode 37 is a real key, yet Control by itself gives no value: a modifier on its way to a
    // chord must not be recorded as the shortcut.
    QTest::newRow("a lone modifier") << xControl << int(Qt::Key_Control)
                                     << Qt::KeyboardModifiers(Qt::ControlModifier) << Mac();
    // The result rests on the position and not on Qt's key: 0 is below the offset of 8, so Key_K
    // alone gives nothing.
    QTest::newRow("no scan code") << quint32(0) << int(Qt::Key_K) << Qt::KeyboardModifiers() << Mac();
}

void TestShortcutRecorderPanel::keysBecomeMacKeys()
{
    QFETCH(quint32, scanCode);
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(MacKey, expected);
    QCOMPARE(ShortcutRecorderPanel::macKey(scanCode, key, modifiers), expected);
}

void TestShortcutRecorderPanel::keyPressesReachTheRecorder()
{
    ShortcutRecorderPanel panel;
    QSignalSpy keys(&panel, &RecorderPanel::keyPressed);
    QSignalSpy cancels(&panel, &RecorderPanel::cancelRequested);
    panel.open({QStringLiteral("Dev"), std::nullopt, std::nullopt});
    pressKeyIn(panel.window(), xK, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
    pressKeyIn(panel.window(), xControl, Qt::Key_Control, Qt::ControlModifier);
    // Escape is a shortcut like any other: it neither closes the panel nor cancels.
    pressKeyIn(panel.window(), xEscape, Qt::Key_Escape, Qt::NoModifier);
    // Three presses make two signals, as the lone Control is dropped; index 0 is therefore K and
    // index 1 is Escape.
    QCOMPARE(keys.size(), 2);
    QCOMPARE(keys.at(0).at(0).value<quint16>(), quint16(40));
    QCOMPARE(keys.at(0).at(1).value<quint64>(), MacKeys::commandFlag | MacKeys::shiftFlag);
    QCOMPARE(keys.at(1).at(0).value<quint16>(), quint16(53));
    QVERIFY(panel.window()->isVisible());
    QCOMPARE(cancels.size(), 0);
    // The Cancel button never takes the keyboard, so Space and Return reach the recorder.
    QCOMPARE(panel.window()->findChild<QPushButton*>()->focusPolicy(), Qt::NoFocus);
}

void TestShortcutRecorderPanel::onlyTheUsersClosingCancels()
{
    ShortcutRecorderPanel panel;
    QSignalSpy cancels(&panel, &RecorderPanel::cancelRequested);
    panel.open({QStringLiteral("Dev"), std::nullopt, std::nullopt});
    // Closed by the program, for instance once the recording is over, the panel must stay silent,
    // or its owner would take its own closing for the user's cancel.
    panel.close();
    QVERIFY(!panel.window()->isVisible());
    QCOMPARE(cancels.size(), 0);

    panel.open({QStringLiteral("Dev"), std::nullopt, std::nullopt});
    panel.window()->close(); // the window's close button
    // The spy isn't cleared between the closings, so the counts run on: 0, then 1, then 2.
    QCOMPARE(cancels.size(), 1);

    panel.open({QStringLiteral("Dev"), std::nullopt, std::nullopt});
    // The count must rise by exactly one. If the button both asked for the cancel and closed the
    // window as a user would, the total would be 3.
    panel.window()->findChild<QPushButton*>()->click();
    QCOMPARE(cancels.size(), 2);
}

QTEST_MAIN(TestShortcutRecorderPanel)
#include "tst_shortcutrecorderpanel.moc"
