#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

// A second launch of the application asks the running one to show its setup window, through a local
// socket in the data folder beside the single-instance lock, and then exits.
class ReopenChannel : public QObject {
    Q_OBJECT
public:
    static constexpr auto socketName = "reopen.sock";

    explicit ReopenChannel(const QString& dataDirectory, QObject* parent = nullptr);
    // The running instance: listens (the lock is held, so a socket left behind is stale). False on failure.
    bool listen();
    // The second launch: asks the running instance to reopen; true when it said it would.
    static bool askRunningInstance(const QString& dataDirectory, int timeoutMillis = 3000);

    QString path() const { return m_path; }

Q_SIGNALS:
    void reopenRequested();

private:
    QString m_path;
    QLocalServer* m_server = nullptr;
};
