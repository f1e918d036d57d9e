#ifndef FERROLINK_HALVEX_H
#define FERROLINK_HALVEX_H

#include "clock.h"
#include "connectionlifecycle.h"
#include "protocol.h"

#include <QMainWindow>

#include <cstdint>
#include <memory>
#include <optional>

class QCloseEvent;
class QGroupBox;
class QLabel;

namespace ferrolink {

class AllowList;
class BoxState;
class CommandExecutor;
class Error;
class InterfaceLibrary;

// The server's window. It owns everything the server has: the connection
// lifecycle (ConnectionLifecycle, with the one socket Winsocket and the
// watchdog Timer1), the labels that show whom it serves and what it does,
// and the menus. The window shows what the lifecycle tells: the title and
// Label name the state and the client, Label1 and Label2 the last request
// and what was done, and a beep says the server found silence or a request
// that is no command (at most one every JunkBeepInterval).
//
// An error that must end the program (the library cannot be bound at start
// or for "Rücksetzen" and "Testmuster", the port cannot be listened on) is
// written to stderr and, with a display, shown in a message box; then the
// window emits ended() with a non-zero status. "Ende", closing the window
// and Ende_Click() from elsewhere end it with status 0.
//
// What happens to the server (listening, a client taken, refused, dropped,
// saying goodbye or closing its connection, a menu action, the end) is told
// by logged(), one line per event and none per request.
class Halvex : public QMainWindow
{
    Q_OBJECT

public:
    static constexpr int WatchdogInterval = ConnectionLifecycle::WatchdogInterval; // ms
    static constexpr double SilenceLimit = ConnectionLifecycle::SilenceLimit; // s
    // Requests that are no command beep at most this often.
    static constexpr double JunkBeepInterval = 0.1; // s

    explicit Halvex(InterfaceLibrary &library, const Clock &clock = Clock::monotonic(),
                    quint16 port = protocol::Port, QWidget *parent = nullptr);
    ~Halvex() override;

    // Listens again on the port, dropping the connection or listener the
    // socket held, and stops the watchdog.
    // Throws ferrolink::Error when listening fails; the socket is then
    // closed and the watchdog goes on, so that it tries again at its next
    // look after 10 silent seconds.
    void INIT();
    // Waits `zeit` seconds while every event of the program is handled.
    void delay(float zeit);

    bool hasEnded() const { return m_ending; }
    // The box's one state, through which every write and look of the server
    // goes; other ways in (MQTT, the web) use it too.
    BoxState &box() { return *m_box; }
    // Serves only clients from these networks; set before listening begins.
    void setAllowList(const AllowList &allowList);
    // Ends a connection the client closed at once, as after "I".
    void setReleaseOnClose(bool release);

signals:
    // The program is to end with `status` (delivered through the event loop).
    void ended(int status);
    // The server beeped (also heard on a system with a bell).
    void beeped();
    // One line of the server's log.
    void logged(const QString &line);

public:
    // The handlers of the watchdog's tick and of a connection request, by
    // the system's names: the ConnectionLifecycle has them, connected to
    // its timer and its socket; these let a caller (a test) run them now.
    void Timer1_Timer() { m_lifecycle->Timer1_Timer(); }
    void Winsocket_ConnectionRequest(qintptr requestId)
    {
        m_lifecycle->Winsocket_ConnectionRequest(requestId);
    }

public slots:
    void Ruecksetzen_Click();
    void Ende_Click();
    void comm_Click();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void createLabels();
    void createMenus();
    void Form_Load();

    void showListening();
    void showConnected(const QString &peer);
    void showSilence();
    void showCarriedOut(int16_t value, const char *activity);
    void showValue(int16_t value);
    void showActivity(const char *text);
    void playPattern();
    void complain();
    void beep();

    void fail(const Error &error);
    void stop(int status);
    void finish();

    InterfaceLibrary &m_library;
    const Clock &m_clock;

    BoxState *m_box = nullptr;
    // Carries out the requests on the library (and keeps Ausgabekanal).
    std::unique_ptr<CommandExecutor> m_commands;
    ConnectionLifecycle *m_lifecycle = nullptr;

    QLabel *Label = nullptr;
    QGroupBox *Frame1 = nullptr;
    QLabel *Label1 = nullptr;
    QGroupBox *Frame2 = nullptr;
    QLabel *Label2 = nullptr;

    // What Label1 and Label2 show, to skip making the same text again.
    std::optional<int16_t> m_shownValue;
    const char *m_shownActivity = nullptr;
    // When a request that is no command last beeped.
    std::optional<double> m_lastComplaint;

    bool m_ending = false;
    bool m_finished = false;
    int m_status = 0;
};

} // namespace ferrolink

#endif
