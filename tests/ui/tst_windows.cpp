// The windows against a real bridge in this process, offscreen: the pairing window's code decodes (zbarimg)
// to the invite and stops working once the window closes; the setup window's test button drives the
// end-to-end setup test through the real executable in hook mode, the hook socket, the hub and a test phone
// over TLS on 127.0.0.1; the panel's and windows' buttons reach the controller.
#include "UiFixtures.h"

#include "ui/ActionPerformer.h"
#include "ui/WindowManager.h"
#include "ui/models/PanelModel.h"
#include "ui/widgets/Painting.h"
#include "ui/widgets/PanelWidget.h"
#include "ui/widgets/UiPalette.h"

#include "base/TextCodecs.h"
#include "bridge/BridgeController.h"
#include "platform/UnavailableDesktop.h"
#include "tests/e2e/BridgeProcess.h"
#include "tests/e2e/RunningBridge.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStandardPaths>
#include <QtTest>

namespace {

// A bridge with its windows: the real controller, window manager and action performer, as the application
// puts them together, with the hook executable of the test's choice.
struct BridgeWithWindows {
    PrivateHome home;
    TempDataFolder folder;
    ManualClock clock{QDateTime::currentDateTimeUtc()};
    UnavailableDesktop desktop;
    ChatCatalogue chats{desktop.workspace(), clock};
    std::unique_ptr<BridgeController> controller;
    std::unique_ptr<WindowManager> windows;
    std::unique_ptr<ActionPerformer> performer;

    bool start(const QString& hookExecutable = BridgeProcess::executable())
    {
        BridgeController::Settings settings;
        settings.executablePath = hookExecutable;
        settings.desktop = &desktop;
        controller = std::make_unique<BridgeController>(
            BridgeOptions::parse({"pallisor-bridge", "--data-dir", folder.path(), "--port", "0"}), clock,
            settings);
        windows = std::make_unique<WindowManager>(clock);
        performer = std::make_unique<ActionPerformer>(*controller, *windows, desktop.accessibility());
        QObject::connect(windows.get(), &WindowManager::actionTriggered, performer.get(),
                         &ActionPerformer::perform);
        QObject::connect(&controller->status(), &BridgeStatus::changed, windows.get(), [this] { show(); });
        show();
        return QTest::qWaitFor([this] { return controller->status().state().serverState.isListening(); },
                               TestPhone::waitMillis);
    }

    std::unique_ptr<TestPhone> pairPhone(const QString& name = "Kessa's iPhone")
    {
        const std::optional<PairingInvite> invite = controller->makeInvite();
        if (!invite)
            return nullptr;
        auto phone = std::make_unique<TestPhone>(
            clock, TestPhone::Identity{TextCodecs::uuidText(TextCodecs::randomUuid()), name, {}});
        if (!phone->pair(invite->port, invite->certSHA256, invite->token) ||
            !QTest::qWaitFor([&] { return !controller->status().sessions().isEmpty(); },
                             TestPhone::waitMillis))
            return nullptr;
        return phone;
    }

    QWidget* window(const QString& id) const { return windows->window(id); }

    // The windows painted from the bridge as it is now, as the application paints them on every change.
    void show()
    {
        windows->show(UiState::from(*controller, chats.offers()),
                      {HooksModel::Input::from(*controller, AgentRef::Vendor::claudeCode),
                       HooksModel::Input::from(*controller, AgentRef::Vendor::codex)});
    }

    // The tray's panel, painted from the bridge as it is now.
    PanelWidget& panel()
    {
        panelWidget = std::make_unique<PanelWidget>();
        QObject::connect(panelWidget.get(), &PanelWidget::actionTriggered, performer.get(),
                         &ActionPerformer::perform);
        panelWidget->setModel(PanelModel::build(UiState::from(*controller, chats.offers()), clock.now()));
        return *panelWidget;
    }
    std::unique_ptr<PanelWidget> panelWidget;
};

template <typename W>
W* findByText(QWidget* root, const QString& text)
{
    for (W* widget : root->findChildren<W*>()) {
        if (widget->text() == text && widget->isVisibleTo(root))
            return widget;
    }
    return nullptr;
}

// A first run's setup window opens on its introduction: "Set Up" leads to the steps.
QWidget* setupSteps(BridgeWithWindows& bridge)
{
    if (!bridge.windows->open("setup", false))
        return nullptr;
    QWidget* window = bridge.window("setup");
    if (QPushButton* setUp = findByText<QPushButton>(window, "Set Up"))
        setUp->click();
    return window;
}

bool shows(QWidget* root, const QString& text)
{
    return findByText<QLabel>(root, text) != nullptr;
}

// The setup window's key of a web chat, which is always available.
QWidget* webChatKey(QWidget* window)
{
    for (QWidget* widget : window->findChildren<QWidget*>())
        if (widget->toolTip().endsWith(", in your browser") && widget->isVisible())
            return widget;
    return nullptr;
}

// Right-clicks the widget and, once its menu is up, runs beforePicking and picks the menu's first entry.
void pickFirstMenuEntry(QWidget* widget, const std::function<void()>& beforePicking)
{
    QTimer::singleShot(0, widget, [beforePicking] {
        beforePicking();
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QVERIFY(menu);
        QTest::keyClick(menu, Qt::Key_Down);
        QTest::keyClick(menu, Qt::Key_Return);
    });
    const QPoint inside(4, 4);
    QContextMenuEvent event(QContextMenuEvent::Mouse, inside, widget->mapToGlobal(inside));
    QApplication::sendEvent(widget, &event);
}

} // namespace

class WindowsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        UiText::EnglishPlurals::install();
        UiPalette::applyDarkScheme(*qApp);
        m_settings.reset(new QTemporaryDir);
        qputenv("XDG_CONFIG_HOME", m_settings->path().toUtf8());
    }

    // The application's icon is drawn when a size is asked for, the same picture at every size it offers,
    // and a window carries it.
    void appIconIsDrawnAtTheSizeAsked()
    {
        const QIcon icon = Painting::appIcon();
        QCOMPARE(icon.availableSizes().size(), 6);
        for (const QSize& size : icon.availableSizes()) {
            const QImage drawn =
                icon.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
            QCOMPARE(drawn, Painting::appIconImage(size.width()));
        }
        WindowManager windows(Clock::system());
        QVERIFY(windows.open(QStringLiteral("setup"), false));
        QCOMPARE(windows.window(QStringLiteral("setup"))->windowIcon().availableSizes(),
                 icon.availableSizes());
        windows.close(QStringLiteral("setup"));
    }

    void pairingCodeDecodesAndDiesWithTheWindow()
    {
        if (QStandardPaths::findExecutable("zbarimg").isEmpty())
            QSKIP("zbarimg is not installed (zbar-tools)");
        BridgeWithWindows bridge;
        QVERIFY(bridge.start());
        QVERIFY(bridge.windows->open("pair", false));
        QWidget* window = bridge.window("pair");
        QTRY_VERIFY(bridge.controller->status().state().invite.has_value());
        const PairingInvite invite = *bridge.controller->status().state().invite;
        QTRY_VERIFY(shows(window, "Code expires in 4:59 · works once") ||
                    shows(window, "Code expires in 5:00 · works once"));

        QTemporaryDir folder;
        const QString png = folder.filePath("pair-code.png");
        QVERIFY(window->grab().save(png));
        QProcess zbar;
        zbar.start("zbarimg", {"-q", "--raw", png});
        QVERIFY(zbar.waitForFinished(10000));
        QCOMPARE(QString::fromUtf8(zbar.readAllStandardOutput()).trimmed(), *invite.url());

        // Closed: the invite is gone, and a phone that scanned the code before can't pair with it.
        window->close();
        QTRY_VERIFY(!bridge.controller->status().state().invite.has_value());
        TestPhone late(bridge.clock,
                       TestPhone::Identity{TextCodecs::uuidText(TextCodecs::randomUuid()), "Late", {}});
        QVERIFY(late.connectTo(invite.port, invite.certSHA256));
        late.sendPair(invite.token);
        QVERIFY(late.waitForRejection());
        QVERIFY(bridge.controller->status().state().pairedPhones.isEmpty());

        // Opened again: a new code, not the old one.
        QVERIFY(bridge.windows->open("pair", false));
        QTRY_VERIFY(bridge.controller->status().state().invite.has_value());
        QVERIFY(bridge.controller->status().state().invite->token != invite.token);
    }

    void setupTestFromTheButton_data()
    {
        QTest::addColumn<bool>("approve");
        QTest::newRow("approved") << true;
        QTest::newRow("rejected") << false;
    }
    void setupTestFromTheButton()
    {
        QFETCH(bool, approve);
        BridgeWithWindows bridge;
        QVERIFY(bridge.start());
        std::unique_ptr<TestPhone> phone = bridge.pairPhone();
        QVERIFY(phone);
        QWidget* window = setupSteps(bridge);
        QPushButton* send = findByText<QPushButton>(window, "Send Test");
        QVERIFY(send && send->isEnabled());
        const qsizetype before = qsizetype(phone->frames().size());
        send->click();
        QCOMPARE(bridge.controller->status().state().setupTest.kind, BridgeStatus::SetupTest::Kind::waiting);
        QTRY_VERIFY(shows(window, "Answer it on your phone."));
        QPushButton* waiting = findByText<QPushButton>(window, "Waiting…");
        QVERIFY(waiting && !waiting->isEnabled());

        // The phone is asked about the harmless command, and answers.
        QVERIFY(phone->waitForFrameType("approval.requested", before));
        const auto asked = phone->framesOfType("approval.requested", before);
        const DecisionRequest request = *asked.front().message->payload.as<DecisionRequest>();
        QCOMPARE(request.sessionID, "pallisor-setup-test");
        QCOMPARE(request.exactAction, "echo \"Pallisor works\"");
        const DecisionReply reply{request.id, {}, false};
        phone->sendMessage(approve ? PhoneMessage::decisionApprove(reply)
                                   : PhoneMessage::decisionReject(reply));
        const auto outcome =
            approve ? BridgeStatus::SetupTest::Kind::approved : BridgeStatus::SetupTest::Kind::rejected;
        QTRY_COMPARE_WITH_TIMEOUT(bridge.controller->status().state().setupTest.kind, outcome, 10000);
        QTRY_VERIFY(shows(window, "Everything works."));
        QTRY_VERIFY(findByText<QPushButton>(window, "Send Test"));
        QTRY_COMPARE(bridge.folder.auditEntries("decision").size(), 1);
    }

    void setupTestWithoutAnswer()
    {
        // No phone: the hub answers the request at once without a decision, and the test reads "No answer".
        BridgeWithWindows bridge;
        QVERIFY(bridge.start());
        QVERIFY(!findByText<QPushButton>(setupSteps(bridge), "Send Test")->isEnabled());
        bridge.controller->runSetupTest();
        QTRY_COMPARE_WITH_TIMEOUT(bridge.controller->status().state().setupTest.kind,
                                  BridgeStatus::SetupTest::Kind::noAnswer, 10000);
        QTRY_VERIFY(shows(bridge.window("setup"), "No answer. Is Pallisor open on your phone?"));
    }

    void setupTestWithAMissingExecutable()
    {
        BridgeWithWindows bridge;
        QVERIFY(bridge.start("/nonexistent/pallisor-bridge"));
        std::unique_ptr<TestPhone> phone = bridge.pairPhone();
        QVERIFY(phone);
        findByText<QPushButton>(setupSteps(bridge), "Send Test")->click();
        QTRY_COMPARE(
            bridge.controller->status().state().setupTest,
            (BridgeStatus::SetupTest{BridgeStatus::SetupTest::Kind::failed, "The hook helper didn't run."}));
        QTRY_VERIFY(shows(bridge.window("setup"), "Couldn't send: The hook helper didn't run."));
    }

    // Each button of the setup window does what it says on a real controller.
    void setupButtonsReachTheBridge()
    {
        BridgeWithWindows bridge;
        QVERIFY(bridge.start());
        bridge.controller->config().setupFinished = false;
        QVERIFY(bridge.windows->open("setup", false));
        QWidget* window = bridge.window("setup");
        QPushButton* setUp = findByText<QPushButton>(window, "Set Up");
        QVERIFY(setUp);
        setUp->click();
        QTRY_VERIFY(findByText<QPushButton>(window, "Done"));
        // Accessibility isn't granted here: the first row is current, and it can't be skipped.
        QVERIFY(!findByText<QPushButton>(window, "Skip"));
        QVERIFY(findByText<QPushButton>(window, "Allow…"));
        findByText<QPushButton>(window, "Done")->click();
        QTRY_VERIFY(!bridge.window("setup"));
        QCOMPARE(bridge.controller->config().setupFinished, std::optional<bool>(true));
        QCOMPARE(bridge.controller->status().state().setupFinished, std::optional<bool>(true));
    }

    // The panel's buttons, tiles and menu items do what they say on a real controller.
    void panelButtonsReachTheBridge()
    {
        BridgeWithWindows bridge;
        QVERIFY(bridge.start());
        std::unique_ptr<TestPhone> phone = bridge.pairPhone();
        QVERIFY(phone);
        PanelWidget& panel = bridge.panel();
        panel.show();

        findByText<QPushButton>(&panel, "Set Up…")->click();
        QVERIFY(bridge.window("setup") && bridge.window("setup")->isVisible());
        findByText<QPushButton>(&panel, "Pair…")->click();
        QVERIFY(bridge.window("pair"));
        QTRY_VERIFY(bridge.controller->status().state().invite.has_value());

        // The Codex tile opens its hooks window while they aren't installed.
        QWidget* codex = nullptr;
        for (QWidget* widget : panel.findChildren<QWidget*>())
            if (widget->accessibleName() == "Codex, Not connected")
                codex = widget;
        QVERIFY(codex);
        QTest::mouseClick(codex, Qt::LeftButton);
        QVERIFY(bridge.window("codex-hooks"));

        // Reload sends the phones the profile definitions even when nothing changed.
        const qsizetype before = qsizetype(phone->frames().size());
        QAction* reload = nullptr;
        for (QAction* action : panel.findChildren<QAction*>())
            if (action->text() == "Reload")
                reload = action;
        QVERIFY(reload);
        reload->trigger();
        QVERIFY(phone->waitForFrameType("profile.definitions", before));
    }

    // Install closes the window once the hooks are in; Uninstall keeps it open with the new status; a
    // settings file that can't be read keeps the window open with the reason.
    void hooksWindowButtons()
    {
        BridgeWithWindows bridge;
        QVERIFY(bridge.start());
        const QString settings = bridge.controller->hookInstaller(AgentRef::Vendor::claudeCode).settingsPath;
        QVERIFY(bridge.windows->open("hooks", false));
        QVERIFY(!findByText<QPushButton>(bridge.window("hooks"), "Uninstall"));
        findByText<QPushButton>(bridge.window("hooks"), "Install")->click();
        QTRY_VERIFY(!bridge.window("hooks"));
        QCOMPARE(bridge.controller->status().state().hooksStatus.kind,
                 HookInstaller::Status::Kind::installed);
        QVERIFY(QFile::exists(settings));

        QVERIFY(bridge.windows->open("hooks", false));
        QVERIFY(findByText<QPushButton>(bridge.window("hooks"), "Reinstall"));
        findByText<QPushButton>(bridge.window("hooks"), "Uninstall")->click();
        QCOMPARE(bridge.controller->status().state().hooksStatus.kind,
                 HookInstaller::Status::Kind::notInstalled);
        QVERIFY(bridge.window("hooks") && bridge.window("hooks")->isVisible());
        QTRY_VERIFY(findByText<QPushButton>(bridge.window("hooks"), "Install"));

        QFile broken(settings);
        QVERIFY(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
        broken.write("{ not json");
        broken.close();
        findByText<QPushButton>(bridge.window("hooks"), "Install")->click();
        QVERIFY(bridge.controller->status().state().hooksError.has_value());
        QVERIFY(bridge.window("hooks") && bridge.window("hooks")->isVisible());
        QTRY_VERIFY(shows(bridge.window("hooks"), *bridge.controller->status().state().hooksError));
    }

    // Codex's window stays after an install, saying that Codex holds the hooks until the user trusts them,
    // and the panel keeps a notice until Codex has run one.
    void codexInstallWaitsForTrust()
    {
        BridgeWithWindows bridge;
        QVERIFY(bridge.start());
        QVERIFY(bridge.windows->open("codex-hooks", false));
        findByText<QPushButton>(bridge.window("codex-hooks"), "Install")->click();
        QCOMPARE(bridge.controller->status().state().codexHooksStatus.kind,
                 HookInstaller::Status::Kind::installed);
        QVERIFY(bridge.controller->status().state().codexAwaitingTrust);
        QVERIFY(bridge.window("codex-hooks") && bridge.window("codex-hooks")->isVisible());
        QTRY_VERIFY(shows(bridge.window("codex-hooks"),
                          "Codex hasn't run these hooks yet. Until you approve them in "
                          "Codex's /hooks screen, its sessions won't reach your phone."));
        const PanelModel panel = PanelModel::build(UiState::from(*bridge.controller, {}), bridge.clock.now());
        QCOMPARE(panel.notices.last().buttons.first().title, "Codex Hooks…");
    }

    // A device row's Unpair forgets the phone; a chat key turns its chat on and off.
    void unpairAndChatKeys()
    {
        BridgeWithWindows bridge;
        QVERIFY(bridge.start());
        std::unique_ptr<TestPhone> phone = bridge.pairPhone();
        QVERIFY(phone);
        PanelWidget& panel = bridge.panel();
        // Shown only while the pointer is over its row; pressed all the same.
        const QList<QPushButton*> buttons = panel.findChildren<QPushButton*>();
        const auto unpair = std::find_if(buttons.begin(), buttons.end(),
                                         [](QPushButton* button) { return button->text() == "Unpair"; });
        QVERIFY(unpair != buttons.end());
        (*unpair)->click();
        QVERIFY(bridge.controller->status().state().pairedPhones.isEmpty());
        QVERIFY(phone->waitForRejection());

        QVERIFY(setupSteps(bridge));
        // A web chat, always available: pressed, it is chosen under its catalogue name; pressed again, not.
        const auto webKey = [&] { return webChatKey(bridge.window("setup")); };
        QVERIFY(webKey());
        QVERIFY(bridge.controller->status().state().chatChoices.isEmpty());
        QTest::mouseClick(webKey(), Qt::LeftButton);
        QCOMPARE(bridge.controller->status().state().chatChoices.size(), 1);
        QTRY_VERIFY(webKey());
        QTest::mouseClick(webKey(), Qt::LeftButton);
        QVERIFY(bridge.controller->status().state().chatChoices.isEmpty());
    }

    // A chosen chat key's menu renames it, without the blanks and tabs typed around the name; a key rebuilt
    // away while its menu is open renames nothing.
    void chatKeyRename()
    {
        BridgeWithWindows bridge;
        QVERIFY(bridge.start());
        QWidget* window = setupSteps(bridge);
        QVERIFY(window);
        QTest::mouseClick(webChatKey(window), Qt::LeftButton);
        QCOMPARE(bridge.controller->status().state().chatChoices.size(), 1);
        const QString catalogueName = bridge.controller->status().state().chatChoices.first().name;
        QTRY_VERIFY(webChatKey(window));

        pickFirstMenuEntry(webChatKey(window), [&] {
            // The status changes while the menu is up: the window is painted again, its keys made anew.
            bridge.show();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        });
        QVERIFY(!QApplication::activePopupWidget());
        QCOMPARE(bridge.controller->status().state().chatChoices.first().name, catalogueName);

        QTRY_VERIFY(webChatKey(window));
        QWidget* key = webChatKey(window);
        pickFirstMenuEntry(key, [] {});
        auto* popup = QApplication::activePopupWidget();
        QVERIFY(popup);
        auto* field = popup->findChild<QLineEdit*>();
        QVERIFY(field);
        // It opens under the key that was renamed, and typing goes straight into its field.
        const QPoint keyCorner = key->mapToGlobal(QPoint(0, key->height()));
        QVERIFY2(std::abs(popup->geometry().left() - keyCorner.x()) <= 4 &&
                     std::abs(popup->geometry().top() - keyCorner.y()) <= 8,
                 qPrintable(QStringLiteral("popup at %1,%2, key's corner at %3,%4")
                                .arg(popup->geometry().left())
                                .arg(popup->geometry().top())
                                .arg(keyCorner.x())
                                .arg(keyCorner.y())));
        QCOMPARE(popup->focusWidget(), field);
        QVERIFY(field->hasSelectedText());
        field->setText(" \tWork chat \t");
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(bridge.controller->status().state().chatChoices.first().name, "Work chat");
        QTRY_VERIFY(!QApplication::activePopupWidget());
    }

private:
    std::unique_ptr<QTemporaryDir> m_settings;
};

QTEST_MAIN(WindowsTest)
#include "tst_windows.moc"
