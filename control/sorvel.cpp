// The control Sorvel: the widget face over its Link, the picture and the message box.
#include "sorvel.h"

#include "ferrolinklink.h"
#include "sorvelusage.h"

#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QString>

#include <cstdio>

#include "sorvelicon.xpm"

class Sorvel::Private
{
public:
    ferrolink::Link *link = nullptr;
    QLabel *Picture1 = nullptr;
};

Sorvel::Sorvel(QWidget *parent) : QWidget(parent), d(std::make_unique<Private>())
{
    d->link = new ferrolink::Link(this);
    // A connection that cannot be made or fails shows the box.
    connect(d->link, &ferrolink::Link::errorOccurred, this, &Sorvel::showProblem);

    d->Picture1 = new QLabel(this);
    d->Picture1->setObjectName(QStringLiteral("Picture1"));
    d->Picture1->setGeometry(0, 0, ferrolink::SorvelPictureSize, ferrolink::SorvelPictureSize);
    d->Picture1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    d->Picture1->setAlignment(Qt::AlignCenter);
    d->Picture1->setPixmap(QPixmap(sorvel_icon));
    d->Picture1->setToolTip(QString::fromUtf8(ferrolink::SorvelUsage));

    // Invisible while the host runs: nothing of it shows on the form, in a
    // layout or otherwise. The designer plugin shows the picture instead.
    setFixedSize(0, 0);
    setVisible(false);
}

// Modal, but opened without waiting for OK: a read or a wait below the
// connection's signal goes on and keeps its bound. Without a display nobody
// can press OK, so the message goes to stderr as well, with the reason.
void Sorvel::showProblem(const QString &reason)
{
    const QString text = QStringLiteral("TCP/IP Problem!");
    // The control (its parent) may go away while the box is open, and takes
    // the box with it.
    auto *box = new QMessageBox(this);
    box->setIcon(QMessageBox::NoIcon);
    box->setText(text);
    box->setStandardButtons(QMessageBox::Ok);
    box->setWindowModality(Qt::ApplicationModal);
    connect(box, &QDialog::finished, box, &QObject::deleteLater);
    box->show();
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal")) {
        std::fprintf(stderr, "%s (%s)\n", qPrintable(text), qPrintable(reason));
        std::fflush(stderr);
    }
}

// Nothing is sent or closed when the control goes away.
Sorvel::~Sorvel() = default;

ferrolink::Link *Sorvel::link() const
{
    return d->link;
}

Sorvel::Com Sorvel::CommPort() const
{
    return Com(d->link->CommPort());
}

void Sorvel::setCommPort(Com value)
{
    d->link->setCommPort(value);
}

void Sorvel::IP(const QString &IPNr)
{
    d->link->IP(IPNr);
}

void Sorvel::lokalstart()
{
    d->link->lokalstart();
}

void Sorvel::Test()
{
    d->link->Test();
}

void Sorvel::simuliert()
{
    d->link->simuliert();
}

void Sorvel::Ausgabe(qint16 &Wert)
{
    d->link->Ausgabe(Wert);
}

qint16 Sorvel::Eingabe()
{
    return d->link->Eingabe();
}

qint16 Sorvel::Analogwert(qint16 &kanal)
{
    return d->link->Analogwert(kanal);
}

void Sorvel::Analogkanal(qint16 &Nummer)
{
    d->link->Analogkanal(Nummer);
}

void Sorvel::Analogsend(qint16 &Wert)
{
    d->link->Analogsend(Wert);
}
