// The server's window: its widgets and menus, and what they show of the
// connection lifecycle.
#include "halvex.h"

#include "boxstate.h"
#include "commandexecutor.h"
#include "delay.h"
#include "error.h"
#include "interfacelibrary.h"
#include "selftestpattern.h"
#include "windowparts.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>

#include <cstdlib>

namespace ferrolink {

Halvex::Halvex(InterfaceLibrary &library, const Clock &clock, quint16 port, QWidget *parent)
    : QMainWindow(parent), m_library(library), m_clock(clock), m_box(new BoxState(library, this)),
      m_commands(std::make_unique<CommandExecutor>(*m_box)),
      m_lifecycle(new ConnectionLifecycle(*m_commands, clock, port, this))
{
    setWindowTitle(tr("Ferrolink-Server"));
    createLabels();
    createMenus();
    layout()->setSizeConstraint(QLayout::SetFixedSize);

    connect(m_lifecycle, &ConnectionLifecycle::listening, this, &Halvex::showListening);
    connect(m_lifecycle, &ConnectionLifecycle::connected, this, &Halvex::showConnected);
    connect(m_lifecycle, &ConnectionLifecycle::silenceFound, this, &Halvex::showSilence);
    connect(m_lifecycle, &ConnectionLifecycle::carriedOut, this, &Halvex::showCarriedOut);
    connect(m_lifecycle, &ConnectionLifecycle::clientClosed, this,
            [this] { showActivity(QT_TR_NOOP("Rücksetzen!")); });
    connect(m_lifecycle, &ConnectionLifecycle::failed, this, &Halvex::fail);
    connect(m_lifecycle, &ConnectionLifecycle::connected, m_box, &BoxState::setClient);
    connect(m_lifecycle, &ConnectionLifecycle::listening, m_box, [this] { m_box->setClient({}); });
    connect(m_lifecycle, &ConnectionLifecycle::logged, this, &Halvex::logged);

    Form_Load();
}

Halvex::~Halvex() = default;

void Halvex::createLabels()
{
    auto *area = new QWidget(this);
    area->setFixedSize(457, 274);
    setCentralWidget(area);

    Label = createLabel(area, QStringLiteral("Label"), QRect(8, 8, 433, 145), serifFont(48, false),
                        Qt::AlignHCenter);
    Label->setText(tr("Warten auf Verbindung"));
    Frame1 = createFrame(area, QStringLiteral("Frame1"), tr("Wert"), QRect(120, 192, 65, 17));
    Label1 = createLabel(area, QStringLiteral("Label1"), QRect(136, 216, 41, 25),
                         serifFont(15.75, false), Qt::AlignRight);
    Frame2 = createFrame(area, QStringLiteral("Frame2"), tr("Aktivität"), QRect(192, 192, 201, 17));
    Label2 = createLabel(area, QStringLiteral("Label2"), QRect(192, 216, 185, 25),
                         serifFont(15.75, true), Qt::AlignLeft);
}

void Halvex::createMenus()
{
    QMenu *datei = menuBar()->addMenu(tr("&Datei"));
    datei->setObjectName(QStringLiteral("Datei"));
    datei->addAction(tr("&Rücksetzen"), this, &Halvex::Ruecksetzen_Click)
        ->setObjectName(QStringLiteral("Rücksetzen"));
    datei->addAction(tr("&Ende"), this, &Halvex::Ende_Click)->setObjectName(QStringLiteral("Ende"));

    QMenu *selbsttest = menuBar()->addMenu(tr("&Selbsttest"));
    selbsttest->setObjectName(QStringLiteral("Selbsttest"));
    selbsttest->addAction(tr("&Testmuster"), this, &Halvex::comm_Click)
        ->setObjectName(QStringLiteral("comm"));
}

// Before the window is first shown (the lifecycle has noted the start for
// the watchdog): let the interface library look for the hardware. Listening
// begins only when the watchdog first finds the server silent.
void Halvex::Form_Load()
{
    try {
        m_library.FINDHARD(0);
    } catch (const Error &error) {
        fail(error);
    }
}

void Halvex::INIT()
{
    m_lifecycle->INIT();
}

void Halvex::setAllowList(const AllowList &allowList)
{
    m_lifecycle->setAllowList(allowList);
}

void Halvex::setReleaseOnClose(bool release)
{
    m_lifecycle->setReleaseOnClose(release);
}

void Halvex::delay(float zeit)
{
    ferrolink::delay(zeit, m_clock);
}

void Halvex::showListening()
{
    setWindowTitle(tr("bereit"));
    Label->setText(tr("Warten auf Verbindung"));
}

void Halvex::showConnected(const QString &peer)
{
    Label->setText(tr("Verbunden mit ") + peer);
    setWindowTitle(tr("verbunden"));
}

void Halvex::showSilence()
{
    beep();
    showActivity(QT_TR_NOOP("kein Datenempfang"));
}

// Each request shows its value, then what was done; a request that is no
// command beeps.
void Halvex::showCarriedOut(int16_t value, const char *activity)
{
    showValue(value);
    if (activity)
        showActivity(activity);
    else
        complain();
}

// A flood of requests that are no command does not flood the speaker.
void Halvex::complain()
{
    const double now = m_clock.seconds();
    if (m_lastComplaint && now - *m_lastComplaint < JunkBeepInterval)
        return;
    m_lastComplaint = now;
    beep();
}

// Most requests show what the one before showed: the texts are made only
// when they change.
void Halvex::showValue(int16_t value)
{
    if (m_shownValue == value)
        return;
    m_shownValue = value;
    Label1->setText(QString::number(value));
}

void Halvex::showActivity(const char *text)
{
    if (m_shownActivity == text)
        return;
    m_shownActivity = text;
    Label2->setText(tr(text));
}

void Halvex::Ruecksetzen_Click()
{
    if (m_ending)
        return;
    try {
        m_box->writeOutputs(0);
    } catch (const Error &error) {
        fail(error);
        return;
    }
    m_lifecycle->reset();
}

void Halvex::Ende_Click()
{
    if (!m_ending)
        stop(EXIT_SUCCESS);
    finish();
}

void Halvex::comm_Click()
{
    if (m_ending)
        return;
    emit logged(tr("Testmuster chosen: playing the self-test pattern"));
    try {
        playPattern();
    } catch (const Error &error) {
        fail(error);
    }
}

// Events go on being handled during the waits: a client is served between
// two steps, and the pattern stops early when the program is ending.
void Halvex::playPattern()
{
    for (const PatternStep &step : SelfTestPattern) {
        if (m_ending)
            return;
        m_box->writeOutputs(step.byte);
        if (step.wait > 0.0f)
            delay(step.wait);
    }
}

void Halvex::beep()
{
    QApplication::beep();
    emit beeped();
}

void Halvex::closeEvent(QCloseEvent *event)
{
    Ende_Click();
    event->accept();
}

// An error that ends the program: the server stops serving, says what
// happened on stderr and, with a display, in a message box, then ends.
void Halvex::fail(const Error &error)
{
    if (m_ending)
        return;
    stop(EXIT_FAILURE);
    showFatalError(this, tr("Ferrolink-Server"), QString::fromStdString(error.describe()));
    finish();
}

// Nothing is handled from here on: no watchdog, no socket, no menu action.
void Halvex::stop(int status)
{
    m_ending = true;
    m_status = status;
    m_lifecycle->stop();
}

// ended() goes out through the event loop, so that it also reaches a
// receiver connected after the window was made (an error at start-up) and
// every handler still running returns first.
void Halvex::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            emit logged(m_status == EXIT_SUCCESS ? tr("ending")
                                                 : tr("ending with status %1").arg(m_status));
            emit ended(m_status);
        },
        Qt::QueuedConnection);
}

} // namespace ferrolink
