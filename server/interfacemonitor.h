// Watches what the interface library says stands in its way, for the log.
#ifndef FERROLINK_INTERFACEMONITOR_H
#define FERROLINK_INTERFACEMONITOR_H

#include <QObject>
#include <QString>

class QTimer;

namespace ferrolink {

class InterfaceLibrary;

// Asks the interface library what stands in the way of the interface (its
// RSAPI_ERROR: no such device, permission denied, no board answers, the
// board in use, ...) and tells the log whenever that changes: once when
// started, right after the server's FINDHARD, then every CheckInterval. An
// interface library of ours keeps trying in the background, so the server
// goes on serving meanwhile; a library without RSAPI_ERROR never reports.
class InterfaceMonitor : public QObject
{
    Q_OBJECT

public:
    static constexpr int CheckInterval = 1000; // ms

    explicit InterfaceMonitor(InterfaceLibrary &library, QObject *parent = nullptr);

    // Checks now and from then on every CheckInterval.
    void start();
    // What the library said at the last check; empty when nothing is wrong.
    const QString &trouble() const { return m_trouble; }

signals:
    // One line of the server's log.
    void logged(const QString &line);

public slots:
    void check();

private:
    InterfaceLibrary &m_library;
    QTimer *m_timer;
    QString m_trouble;
};

} // namespace ferrolink

#endif
