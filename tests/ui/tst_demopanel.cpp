// The panel's demo section read from a running bridge controller started with "--mock", its demo time
// moved by hand.
#include "tests/e2e/RunningBridge.h"
#include "tests/support/ManualStepTimer.h"
#include "ui/models/PanelModel.h"
#include "ui/models/UiState.h"

#include <QTest>

using namespace std::chrono_literals;

class TestDemoPanel : public QObject {
    Q_OBJECT

    static PanelModel panelOf(RunningBridge& bridge)
    {
        return PanelModel::build(UiState::from(*bridge.controller, {}), bridge.clock.now());
    }

private Q_SLOTS:
    // The burst plays, ends by itself, and leaves the section idle with Stop disabled.
    void burstEndsIdle()
    {
        PrivateHome home;
        RunningBridge bridge;
        auto* timer = new ManualStepTimer(bridge.clock);
        bridge.demoTimer = timer;
        QVERIFY(bridge.start(10s, {QStringLiteral("--mock"), QStringLiteral("burst")}));

        PanelModel panel = panelOf(bridge);
        QVERIFY(panel.showsMock);
        QCOMPARE(panel.mockText, QStringLiteral("Playing: Burst of 5"));
        QCOMPARE(panel.mockButtons.size(), 3);
        QVERIFY(panel.mockButtons.last().enabled);

        timer->advance(800ms);
        panel = panelOf(bridge);
        QCOMPARE(panel.mockText, QStringLiteral("Idle"));
        QVERIFY(!panel.mockButtons.last().enabled);
        QCOMPARE(bridge.controller->agents().pendingRequests().size(), 5);

        // Main loop from the menu: the burst's decisions end first, then the tour plays until Stop.
        bridge.controller->playDemo(false);
        QVERIFY(bridge.controller->agents().pendingRequests().isEmpty());
        QCOMPARE(panelOf(bridge).mockText, QStringLiteral("Playing: Figma → Meeting → Xcode"));
        bridge.controller->stopDemo();
        QCOMPARE(panelOf(bridge).mockText, QStringLiteral("Idle"));
    }

    void noSectionWithoutTheOption()
    {
        PrivateHome home;
        RunningBridge bridge;
        QVERIFY(bridge.start());
        QVERIFY(!panelOf(bridge).showsMock);
    }
};

QTEST_GUILESS_MAIN(TestDemoPanel)
#include "tst_demopanel.moc"
