#pragma once

#include <QMap>
#include <QObject>
#include <QString>

struct AvahiClient;
struct AvahiEntryGroup;
struct AvahiThreadedPoll;

// Advertises one DNS-SD service through the system's Avahi daemon. Avahi's own poll thread runs the client;
// each of its callbacks only hands the news to the main loop, where the advertiser reads the client's
// current state under the poll's lock and acts on it. A daemon that is absent, or goes away, is waited for:
// the service is registered whenever it (re)appears, and meanwhile `problem()` says why nothing is
// advertised. Nothing here ever stops the listener it advertises.
class ServiceAdvertiser : public QObject {
    Q_OBJECT
public:
    explicit ServiceAdvertiser(QObject* parent = nullptr);
    ~ServiceAdvertiser() override;

    ServiceAdvertiser(const ServiceAdvertiser&) = delete;
    ServiceAdvertiser& operator=(const ServiceAdvertiser&) = delete;

    // Call once. `type` is a DNS-SD type such as "_pallisor._tcp"; the TXT record holds key=value per entry.
    void start(const QString& name, const QString& type, quint16 port, const QMap<QString, QString>& txt);

    // Empty while registering or once registered; otherwise a sentence for the user on why the service
    // is not on the network.
    QString problem() const { return m_problem; }
    bool isEstablished() const { return m_established; }
    // The name the daemon holds; it differs from the one asked for after a name collision on the network.
    QString registeredName() const { return m_name; }

Q_SIGNALS:
    // problem(), isEstablished() or registeredName() changed.
    void changed();

private:
    // Avahi's callbacks, run on its poll thread (or inside a call made under the poll's lock).
    friend struct AvahiCallbacks;

    // Main thread only, each taking the poll's lock itself.
    void clientStateChanged();
    void groupStateChanged();

    // Called with the poll's lock held.
    bool makeClient();
    void registerService();
    // The name after m_name in Avahi's series ("Name #2", "Name #3", …).
    void takeAlternativeName();
    void setStatus(QString problem, bool established);

    QString m_name;
    QString m_type;
    quint16 m_port = 0;
    QMap<QString, QString> m_txt;

    AvahiThreadedPoll* m_poll = nullptr;
    AvahiClient* m_client = nullptr;
    AvahiEntryGroup* m_group = nullptr;

    QString m_problem;
    bool m_established = false;
    int m_networkCollisions = 0;
};
