// ferrolink-console: prints the interface's inputs once a second when they changed.
//   ferrolink-console             the interface on this PC
//   ferrolink-console ADDRESS     through the server at ADDRESS, reconnecting after a loss
#include <ferrolinklink.h>

#include <QCoreApplication>
#include <QTextStream>
#include <QTimer>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    ferrolink::Link link;
    link.setAutoReconnect(true);
    if (argc > 1)
        link.IP(QString::fromLocal8Bit(argv[1]));
    QTextStream out(stdout);
    int shown = -1;
    QTimer everySecond;
    QObject::connect(&everySecond, &QTimer::timeout, [&] {
        const qint16 inputs = link.Eingabe();
        if (inputs != shown)
            out << "inputs " << (shown = inputs) << Qt::endl;
    });
    everySecond.start(1000);
    return app.exec();
}
