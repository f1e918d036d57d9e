// The one event-pumping wait: it ends by its condition, its deadline or its
// waiter going away, whichever comes first, and measures on its clock.
#include "eventwait.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace ferrolink;

namespace {

// A clock that moves only when the test moves it.
class ManualClock : public Clock
{
public:
    double seconds() const override { return now; }
    double now = 50.0;
};

} // namespace

class TestEventWait : public QObject
{
    Q_OBJECT

private slots:
    void endsByWhatComesFirst();
    void aWaiterThatGoesAwayEndsTheWaitUnasked();
    void handlesEventsBeforeItFirstLooks();
};

void TestEventWait::endsByWhatComesFirst()
{
    // The condition, well before a far deadline.
    bool flag = false;
    QTimer::singleShot(50, this, [&flag] { flag = true; });
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(waitHandlingEvents([&flag] { return flag; }, deadlineIn(10000)), WaitEnd::Done);
    QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));

    // The deadline, on the clock given: five "seconds" pass every 10 ms.
    ManualClock clock;
    QTimer advance;
    advance.setInterval(10);
    connect(&advance, &QTimer::timeout, this, [&clock] { clock.now += 5.0; });
    advance.start();
    int asked = 0;
    const auto never = [&asked] {
        ++asked;
        return false;
    };
    QCOMPARE(waitHandlingEvents(never, clock.now + 20.0, nullptr, clock), WaitEnd::TimeUp);
    QVERIFY(clock.now > 70.0);
    QVERIFY(asked >= 4);

    // Neither: no deadline and a condition that holds once a timer fired.
    flag = false;
    QTimer::singleShot(30, this, [&flag] { flag = true; });
    QCOMPARE(waitHandlingEvents([&flag] { return flag; }, NoDeadline), WaitEnd::Done);
}

void TestEventWait::aWaiterThatGoesAwayEndsTheWaitUnasked()
{
    auto waiter = std::make_unique<QObject>();
    bool askedAfterItWent = false;
    QObject *const raw = waiter.get();
    QTimer::singleShot(30, this, [&waiter] { waiter.reset(); });
    const WaitEnd end = waitHandlingEvents(
        [&] {
            askedAfterItWent = askedAfterItWent || !waiter;
            return false;
        },
        NoDeadline, raw);
    QCOMPARE(end, WaitEnd::WaiterGone);
    QVERIFY(!askedAfterItWent);
}

void TestEventWait::handlesEventsBeforeItFirstLooks()
{
    // A deadline already passed and a condition that holds: one pass of
    // the event loop comes first all the same.
    for (const bool done : { false, true }) {
        bool handled = false;
        QMetaObject::invokeMethod(
            this, [&handled] { handled = true; }, Qt::QueuedConnection);
        const WaitEnd end = waitHandlingEvents([done] { return done; }, deadlineIn(-1000));
        QVERIFY(handled);
        QCOMPARE(end, done ? WaitEnd::Done : WaitEnd::TimeUp);
    }
}

QTEST_GUILESS_MAIN(TestEventWait)
#include "tst_eventwait.moc"
