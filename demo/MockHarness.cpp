#include "demo/MockHarness.h"

#include "demo/BootClockTimer.h"

#include <cmath>

MockHarness::MockHarness(const Clock& clock, StepTimer* timer, QObject* parent)
    : QObject(parent), m_clock(clock), m_timer(timer ? timer : new BootClockTimer)
{
    m_timer->setParent(this);
    connect(m_timer, &StepTimer::fired, this, &MockHarness::stepDue);
}

void MockHarness::play(const QString& name, const QList<DemoScript::Step>& steps, bool loops)
{
    stop();
    m_playing = name;
    m_steps = steps;
    m_loops = loops;
    m_next = 0;
    Q_EMIT playingChanged();
    waitForNextStep();
}

void MockHarness::stop()
{
    m_timer->stop();
    m_lastContext.reset();
    finish();
}

void MockHarness::waitForNextStep()
{
    const double delay = m_next < m_steps.size() ? m_steps.at(m_next).delay : 0;
    const auto millis = std::isfinite(delay) && delay > 0 ? qint64(std::llround(delay * 1000)) : 0;
    m_timer->start(std::chrono::milliseconds(millis));
}

void MockHarness::stepDue()
{
    if (m_steps.isEmpty()) {
        finish();
        return;
    }
    const quint64 round = m_round;
    // Steps without a delay play in the same pass, except the first of a round: a looping script whose
    // steps all have none still gives the loop a turn each round.
    do {
        const BridgeMessage message = m_steps.at(m_next).make(m_clock.now());
        if (const MacContext* context = message.as<MacContext>();
            context && message.kind() == BridgeMessage::Kind::macContext)
            m_lastContext = *context;
        Q_EMIT messagePlayed(message);
        if (round != m_round)
            return; // a listener stopped or replaced this script
        if (++m_next == m_steps.size()) {
            if (!m_loops) {
                finish();
                return;
            }
            m_next = 0;
            break;
        }
    } while (m_steps.at(m_next).delay <= 0);
    waitForNextStep();
}

// Ends whatever plays, keeping its last context; stop() also stops the timer and drops the context.
void MockHarness::finish()
{
    ++m_round;
    m_steps.clear();
    m_next = 0;
    m_playing.reset();
    Q_EMIT playingChanged();
}
