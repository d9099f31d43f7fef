#pragma once

#include <QObject>

class QSocketNotifier;

// SIGTERM and SIGINT, delivered on the event loop instead of ending the process where it stands. The
// handler only writes the signal's number into a pipe that the loop watches (the one thing a handler may
// safely do, whichever thread the signal lands on); the loop then reports it. One instance per process.
class StopSignals : public QObject {
    Q_OBJECT
public:
    explicit StopSignals(QObject* parent = nullptr);
    // Gives both signals back their default action.
    ~StopSignals() override;

Q_SIGNALS:
    // Once per signal received; a second one while the first is being handled comes too.
    void received(int signalNumber);

private:
    void drain();

    QSocketNotifier* m_notifier = nullptr;
};
