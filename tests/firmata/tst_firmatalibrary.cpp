// The Firmata interface library as a program loads it: what it exports, and
// its settings, its trouble and the seven functions through the C interface.
#include "emulatedboard.h"
#include "error.h"
#include "interfacelibrary.h"
#include "rsapi.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <dlfcn.h>
#include <memory>

using namespace ferrolink;

class TestFirmataLibrary : public QObject
{
    Q_OBJECT

private slots:
    void exportsOnlyTheInterfaceFunctions();
    void takesSettingsAndTellsItsTrouble();
    void bindingsShareOneSettingAndRefuseAnother();
    void theBindingHandlesEventsWhileABoardStarts();
};

namespace {

// The library, loaded by its path: a binding that names it by its file name
// later finds this one.
struct Library
{
    // RTLD_NOW resolves every symbol at load, and RTLD_NODELETE keeps the library mapped after
    // dlclose, so its driver and any board it holds outlive this object; hence the CLOSECOM calls
    // at the start of the tests that use it.
    Library() : handle(dlopen(FIRMATA_LIBRARY, RTLD_NOW | RTLD_NODELETE), dlclose) { }
    template<typename F> F *get(const char *name) const
    {
        // F is a function type such as decltype(DOUT), so the symbol's address becomes a typed
        // function pointer; a missing name yields null.
        return reinterpret_cast<F *>(dlsym(handle.get(), name));
    }
    std::unique_ptr<void, int (*)(void *)> handle;
};

// The Uno's output bits, bit 0 first: 165 (bits 0, 2, 5, 7) shows on D2, D4, D9 and D11.
int outputsOn(const EmulatedBoard &board)
{
    const int pins[] = { 2, 3, 4, 7, 8, 9, 10, 11 };
    int value = 0;
    for (int bit = 0; bit < 8; ++bit)
        value |= board.level(pins[bit]) ? 1 << bit : 0;
    return value;
}

InterfaceSetting firmataOn(const std::string &device)
{
    return InterfaceSetting::parse("firmata:" + device, "the test");
}

} // namespace

void TestFirmataLibrary::exportsOnlyTheInterfaceFunctions()
{
    QProcess nm;
    nm.start(QStringLiteral("nm"),
             { QStringLiteral("-D"), QStringLiteral("--defined-only"),
               QStringLiteral(FIRMATA_LIBRARY) });
    // A missing nm or a failed run skips the test instead of failing it.
    if (!nm.waitForFinished(30000) || nm.exitCode() != 0)
        QSKIP("nm is not available");
    QStringList names;
    for (const QString &line : QString::fromLatin1(nm.readAllStandardOutput()).split(u'\n')) {
        const QStringList fields = line.split(u' ', Qt::SkipEmptyParts);
        // nm prints address, type letter and name; only "T", a global symbol in the text section,
        // counts, so local functions and data are left out.
        if (fields.size() == 3 && fields[1] == QLatin1String("T"))
            names << fields[2];
    }
    // Sorted so the comparison does not depend on the order nm prints in.
    names.sort();
    QCOMPARE(names,
             QStringList({ "AIN", "AOUT", "CLOSECOM", "DIN", "DOUT", "FINDHARD", "INITSIOS",
                           "RSAPI_ERROR", "RSAPI_READY", "RSAPI_SETUP" }));
}

void TestFirmataLibrary::takesSettingsAndTellsItsTrouble()
{
    // Each symbol below is cast to the pointer type of its rsapi.h declaration, so the calls are
    // checked against that header.
    const std::unique_ptr<void, int (*)(void *)> library(dlopen(FIRMATA_LIBRARY, RTLD_NOW),
                                                         dlclose);
    QVERIFY2(library, dlerror());
    const auto resolve = [&](const char *name) { return dlsym(library.get(), name); };
    const auto setup = reinterpret_cast<decltype(&RSAPI_SETUP)>(resolve("RSAPI_SETUP"));
    const auto error = reinterpret_cast<decltype(&RSAPI_ERROR)>(resolve("RSAPI_ERROR"));
    const auto dout = reinterpret_cast<decltype(&DOUT)>(resolve("DOUT"));
    const auto din = reinterpret_cast<decltype(&DIN)>(resolve("DIN"));

    // A rejected setting gives a nonzero result, and its reason comes from RSAPI_ERROR.
    QVERIFY(setup("?pullup=yes") != 0);
    QCOMPARE(error(), "the setting pullup takes 0 or 1, not \"yes\"");

    QTemporaryDir dir;
    EmulatedBoard board(dir.filePath(QStringLiteral("board")).toStdString(), {});
    // A bare device path is a valid setting.
    QCOMPARE(setup(board.path().c_str()), 0);
    QCOMPARE(error(), "");
    QCOMPARE(dout(165), 0);
    QCOMPARE(error(), "");
    QTRY_VERIFY(board.level(2) && board.level(4) && board.level(9) && board.level(11));
    // Pin 12 is input bit 0 on the Uno's map, so DIN reads 1.
    board.setInput(12, 1);
    QTRY_COMPARE(din(), 1);
}

// Bindings in one program that name the same setting share its driver;
// another setting is refused while it runs, and the running one goes on.
void TestFirmataLibrary::bindingsShareOneSettingAndRefuseAnother()
{
    const Library library;
    QVERIFY2(library.handle, dlerror());
    const auto setup = library.get<decltype(RSAPI_SETUP)>("RSAPI_SETUP");
    const auto error = library.get<decltype(RSAPI_ERROR)>("RSAPI_ERROR");
    const auto dout = library.get<decltype(DOUT)>("DOUT");
    const auto closecom = library.get<decltype(CLOSECOM)>("CLOSECOM");
    closecom(); // an earlier test's board

    QTemporaryDir dir;
    EmulatedBoard a(dir.filePath(QStringLiteral("a")).toStdString(), {});
    EmulatedBoard b(dir.filePath(QStringLiteral("b")).toStdString(), {});
    QCOMPARE(setup(a.path().c_str()), 0);
    QCOMPARE(dout(0x0f), 0);
    QTRY_COMPARE(outputsOn(a), 0x0f);
    // Kept to show later that the shared binding opened nothing anew, which would reset the board.
    const int resets = a.resets();

    QVERIFY(setup(b.path().c_str()) != 0);
    QCOMPARE(error(),
             "one program drives one Firmata setting: this one drives \"" + a.path() + "\", so \""
                 + b.path() + "\" is refused");
    // Making the binding does not throw; its first call does, with BadInterfaceSetting.
    InterfaceLibrary other(firmataOn(b.path()));
    try {
        other.DIN();
        QFAIL("a second setting was taken");
    } catch (const Error &refused) {
        QCOMPARE(refused.number(), int(Error::BadInterfaceSetting));
    }
    // Writes through the binding and through the C function both reach board a, and the reset
    // count shows it was not reopened.
    InterfaceLibrary same(firmataOn(a.path()));
    QCOMPARE(same.DOUT(0xf0), 0);
    QCOMPARE(dout(0xf0), 0);
    QTRY_COMPARE(outputsOn(a), 0xf0);
    QCOMPARE(a.resets(), resets);
    QVERIFY(!b.hostOpen());

    // Once the first is closed, the other setting is taken.
    closecom();
    // After CLOSECOM another setting is accepted, and the closed board keeps the outputs it was
    // left with.
    QCOMPARE(setup(b.path().c_str()), 0);
    QCOMPARE(dout(0x3c), 0);
    QTRY_COMPARE(outputsOn(b), 0x3c);
    QCOMPARE(outputsOn(a), 0xf0);
    closecom();
}

// A board that takes 1.5 s to start: the program's timers go on meanwhile.
void TestFirmataLibrary::theBindingHandlesEventsWhileABoardStarts()
{
    const Library library;
    QVERIFY2(library.handle, dlerror());
    library.get<decltype(CLOSECOM)>("CLOSECOM")();
    QTemporaryDir dir;
    EmulatedBoard::Options slow;
    slow.bootTime = std::chrono::milliseconds(1500);
    EmulatedBoard board(dir.filePath(QStringLiteral("board")).toStdString(), slow);
    InterfaceLibrary binding(firmataOn(board.path()));
    int ticks = 0;
    QTimer timer;
    connect(&timer, &QTimer::timeout, this, [&] { ++ticks; });
    // Ticks every 20 ms; at least 20 ticks during INITSIOS means its wait for the 1.5 s boot let
    // the event loop run for 400 ms or more.
    timer.start(20);
    QCOMPARE(binding.INITSIOS(0), 0);
    QVERIFY2(ticks >= 20, qPrintable(QString::number(ticks)));
    QCOMPARE(binding.lastError(), std::string());
    QCOMPARE(binding.DOUT(5), 0);
    QTRY_COMPARE(outputsOn(board), 5);
    binding.CLOSECOM();
}

// A core application without a GUI, whose event loop the QTimer above needs.
QTEST_GUILESS_MAIN(TestFirmataLibrary)
#include "tst_firmatalibrary.moc"
