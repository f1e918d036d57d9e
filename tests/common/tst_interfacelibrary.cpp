// The interface-library binding: which library it loads, how arguments and
// results cross it, the numbers of its failures, the setting that chooses
// it, and the library's set-up and reports.
#include "calllog.h"
#include "error.h"
#include "interfacelibrary.h"

#include <QTemporaryFile>
#include <QTest>

#include <dlfcn.h>

using namespace ferrolink;

namespace {

QString fake(const char *variant)
{
    return qEnvironmentVariable("FERROLINK_FAKES_DIR") + u'/' + QLatin1String(variant)
        + QStringLiteral("/librsapi.so");
}

// The number of the error `call` raises, or 0 when it raises none.
template<typename Call> int errorNumber(Call call, std::string *text = nullptr)
{
    try {
        call();
    } catch (const Error &error) {
        if (text)
            *text = error.what();
        return error.number();
    }
    return 0;
}

// The fake Firmata library: the recording one with RSAPI_SETUP and RSAPI_ERROR.
std::string reportingFake()
{
    return (qEnvironmentVariable("FERROLINK_FAKES_DIR")
            + QStringLiteral("/firmata/libferrolink-firmata.so"))
        .toStdString();
}

} // namespace

class TestInterfaceLibrary : public QObject
{
    Q_OBJECT

private slots:
    void init() { log.clear(); }
    void loadsTheLibraryFoundOnTheSearchPath();
    void passesSixteenBitValuesBothWays();
    void numbersEachKindOfBindingFailure();
    void aMissingFunctionLeavesTheOthersWorking();
    void theSettingChoosesTheLibrary_data();
    void theSettingChoosesTheLibrary();
    void theVariableChoosesTheDefaultBinding();
    void setsTheLibraryUpOnceAndPassesOnWhatItReports();
    void refusedSettingsKeepTheLibraryUncalled();
    void theLibraryStaysLoaded();

private:
    CallLog log;
};

void TestInterfaceLibrary::loadsTheLibraryFoundOnTheSearchPath()
{
    // LD_LIBRARY_PATH names the recording fake, ahead of the simulator.
    InterfaceLibrary library;
    // The default constructor is given no file name, so the library is found by the loader's
    // search; the log lines show that the recording library took these calls and not the
    // simulator.
    library.FINDHARD(0);
    library.INITSIOS(1);
    library.CLOSECOM();
    // Each call is logged with its arguments in call order and CLOSECOM without any, so a dropped
    // or swapped argument would show here.
    QCOMPARE(log.lines(), QStringList({ "FINDHARD 0", "INITSIOS 1", "CLOSECOM" }));
}

void TestInterfaceLibrary::passesSixteenBitValuesBothWays()
{
    InterfaceLibrary library;
    // The recording fake's DIN returns the number in FAKE_RSAPI_DIN, so -2 checks that the sign
    // survives the 16-bit return.
    qputenv("FAKE_RSAPI_DIN", "-2");
    QCOMPARE(library.DIN(), int16_t(-2));
    qputenv("FAKE_RSAPI_DIN", "165");
    QCOMPARE(library.DIN(), int16_t(165));
    // -1, 32767 and -32768 are at or near the edges of int16_t, and the log shows each reached the
    // library unchanged.
    library.DOUT(-1);
    library.DOUT(32767);
    library.AOUT(-32768, 300);
    // The fake answers AIN(n) with 1000 + n, so -3 gives 997; the same rule gives 1002 for AIN(2)
    // further down.
    QCOMPARE(library.AIN(-3), int16_t(997));
    QCOMPARE(log.lines(),
             QStringList({ "DIN", "DIN", "DOUT -1", "DOUT 32767", "AOUT -32768 300", "AIN -3" }));
}

void TestInterfaceLibrary::numbersEachKindOfBindingFailure()
{
    std::string text;

    // The "garbage" folder holds a file of the usual name that fails to load, which gives
    // CannotLoadLibrary rather than FileNotFound, and the message names the file.
    InterfaceLibrary notALibrary(fake("garbage").toStdString());
    QCOMPARE(errorNumber([&] { notALibrary.DOUT(1); }, &text), int(Error::CannotLoadLibrary));
    QVERIFY2(text.find("librsapi.so") != std::string::npos, text.c_str());

    // A bare name that no folder on the search path holds gives FileNotFound, with the name in the
    // message.
    InterfaceLibrary missingFile("libferrolink-no-such-library.so");
    QCOMPARE(errorNumber([&] { missingFile.DIN(); }, &text), int(Error::FileNotFound));
    QVERIFY2(text.find("libferrolink-no-such-library.so") != std::string::npos, text.c_str());

    // A full path into a folder that does not exist also gives FileNotFound, not
    // CannotLoadLibrary.
    InterfaceLibrary missingPath(fake("no-such-folder").toStdString());
    QCOMPARE(errorNumber([&] { missingPath.DIN(); }), int(Error::FileNotFound));

    // A failure is not remembered: each call tries again, and fails again.
    QCOMPARE(errorNumber([&] { notALibrary.DIN(); }), int(Error::CannotLoadLibrary));
    // None of the failed loads reached a recording library, so nothing was logged.
    QVERIFY(log.lines().isEmpty());
}

void TestInterfaceLibrary::aMissingFunctionLeavesTheOthersWorking()
{
    InterfaceLibrary library(fake("nodin").toStdString());
    std::string text;
    // The message names the entry point that could not be found.
    QCOMPARE(errorNumber([&] { library.DIN(); }, &text), int(Error::EntryPointNotFound));
    QVERIFY2(text.find("DIN") != std::string::npos, text.c_str());
    QCOMPARE(errorNumber([&] { library.DOUT(7); }), 0);
    // DIN fails the same way a second time, while DOUT and AIN in between still reach the library,
    // so each function is looked up on its own.
    QCOMPARE(errorNumber([&] { library.DIN(); }), int(Error::EntryPointNotFound));
    QCOMPARE(library.AIN(2), int16_t(1002));
    // Only the calls that succeeded left a line; the two DIN attempts left none.
    QCOMPARE(log.lines(), QStringList({ "DOUT 7", "AIN 2" }));
}

void TestInterfaceLibrary::theSettingChoosesTheLibrary_data()
{
    // Each row gives the setting text, the library file it should choose, and what is passed on to
    // that library as its settings.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("fileName"); // empty: not valid
    QTest::addColumn<QString>("settings");

    // An empty setting and "simulated" both choose librsapi.so with no settings.
    QTest::newRow("unset") << ""
                           << "librsapi.so"
                           << "";
    QTest::newRow("simulated") << "simulated"
                               << "librsapi.so"
                               << "";
    QTest::newRow("firmata") << "firmata"
                             << "libferrolink-firmata.so"
                             << "";
    // Everything after "firmata:" is passed on as it stands, query part included.
    QTest::newRow("firmata:DEVICE") << "firmata:/dev/ttyACM0?pullup=1"
                                    << "libferrolink-firmata.so"
                                    << "/dev/ttyACM0?pullup=1";
    // Text ending in ".so" is taken as a library path or name without change.
    QTest::newRow("a library's path") << "/opt/vendor/lib/librsapi.so"
                                      << "/opt/vendor/lib/librsapi.so"
                                      << "";
    QTest::newRow("a library's name") << "libvendor.so"
                                      << "libvendor.so"
                                      << "";
    // These rows are all refused: an unknown word, "firmata" without its colon, the wrong case of
    // "simulated", a name not ending in ".so", and ".so" with nothing before it.
    QTest::newRow("garbage") << "arduino"
                             << ""
                             << "";
    QTest::newRow("nearly firmata") << "firmata/dev/ttyACM0"
                                    << ""
                                    << "";
    QTest::newRow("nearly simulated") << "Simulated"
                                      << ""
                                      << "";
    QTest::newRow("versioned library") << "librsapi.so.1"
                                       << ""
                                       << "";
    QTest::newRow("only the ending") << ".so"
                                     << ""
                                     << "";
}

void TestInterfaceLibrary::theSettingChoosesTheLibrary()
{
    QFETCH(QString, text);
    QFETCH(QString, fileName);
    QFETCH(QString, settings);

    // The second argument names where the text came from, and the problem message starts with it,
    // as checked below.
    const InterfaceSetting setting = InterfaceSetting::parse(text.toStdString(), "--interface");
    QCOMPARE(setting.isValid(), !fileName.isEmpty());
    QCOMPARE(QString::fromStdString(setting.fileName()), fileName);
    QCOMPARE(QString::fromStdString(setting.settings()), settings);
    // Only invalid rows go on, to check how the failure shows.
    if (setting.isValid())
        return;
    // Not valid: said with the setting, and a call fails with 52.
    const QString problem = QString::fromStdString(setting.problem());
    QVERIFY2(problem.startsWith("--interface " + text + ": ") && problem.contains("firmata:DEVICE"),
             qPrintable(problem));
    // An invalid setting still builds an InterfaceLibrary; it fails at its first call with the
    // setting's problem as its message, and the empty log shows nothing was loaded.
    InterfaceLibrary library(setting);
    std::string why;
    QCOMPARE(errorNumber([&] { library.DOUT(1); }, &why), int(Error::BadInterfaceSetting));
    QCOMPARE(why, setting.problem());
    QVERIFY(log.lines().isEmpty());
}

void TestInterfaceLibrary::theVariableChoosesTheDefaultBinding()
{
    // FERROLINK_INTERFACE is read when each InterfaceLibrary is constructed: chosen, bad and unset
    // each keep the value the variable had then, although every call comes after it was unset.
    qputenv("FERROLINK_INTERFACE", reportingFake().c_str());
    InterfaceLibrary chosen;
    qputenv("FERROLINK_INTERFACE", "nonsense");
    InterfaceLibrary bad;
    qunsetenv("FERROLINK_INTERFACE");
    InterfaceLibrary unset;

    chosen.DOUT(3);
    std::string why;
    QCOMPARE(errorNumber([&] { bad.DOUT(4); }, &why), int(Error::BadInterfaceSetting));
    // rfind with position 0 tests that the message starts with the variable and its value, which
    // stand as the setting's source.
    QVERIFY2(why.rfind("FERROLINK_INTERFACE=nonsense: ", 0) == 0, why.c_str());
    unset.DOUT(5); // the recording fake, first on LD_LIBRARY_PATH
    // The Firmata fake logs RSAPI_SETUP with its settings, empty here, before the first call; the
    // librsapi.so fake used by unset logs no set-up line.
    QCOMPARE(log.lines(), QStringList({ "RSAPI_SETUP ", "DOUT 3", "DOUT 5" }));
}

void TestInterfaceLibrary::setsTheLibraryUpOnceAndPassesOnWhatItReports()
{
    // The Firmata fake gives as its last error what the file named by FAKE_RSAPI_ERROR holds, so
    // writing to that file changes the report.
    QTemporaryFile trouble;
    QVERIFY(trouble.open());
    qputenv("FAKE_RSAPI_ERROR", trouble.fileName().toLocal8Bit());
    InterfaceLibrary library(InterfaceSetting::parse("firmata:/dev/ttyUSB3", "--interface"));
    QCOMPARE(library.lastError(), std::string()); // not loaded yet: not asked
    library.FINDHARD(0);
    QCOMPARE(library.lastError(), std::string());
    trouble.write("no such device: /dev/ttyUSB3\n");
    trouble.flush();
    // The report is read anew on each lastError() call, and its trailing newline is dropped.
    QCOMPARE(library.lastError(), std::string("no such device: /dev/ttyUSB3"));
    library.DOUT(1);
    // RSAPI_SETUP appears once, with the device path, before FINDHARD and not again before DOUT,
    // so set-up runs only at the first load.
    QCOMPARE(log.lines(), QStringList({ "RSAPI_SETUP /dev/ttyUSB3", "FINDHARD 0", "DOUT 1" }));

    // A library without the optional functions reports nothing.
    InterfaceLibrary plain;
    plain.DIN();
    QCOMPARE(plain.lastError(), std::string());
    // Unset so that later tests in this process are not pointed at this file, which QTemporaryFile
    // removes when the function ends.
    qunsetenv("FAKE_RSAPI_ERROR");
}

void TestInterfaceLibrary::refusedSettingsKeepTheLibraryUncalled()
{
    // The Firmata fake refuses these settings in its set-up.
    InterfaceLibrary library(InterfaceSetting::parse("firmata:refuse?x=1", "FERROLINK_INTERFACE"));
    std::string why;
    // load() can be called by itself, and on refusal its message is the library file name followed
    // by the library's own report.
    QCOMPARE(errorNumber([&] { library.load(); }, &why), int(Error::BadInterfaceSetting));
    QCOMPARE(why, "libferrolink-firmata.so: settings refused: refuse?x=1");
    QCOMPARE(errorNumber([&] { library.DOUT(1); }), int(Error::BadInterfaceSetting));
    // Later calls fail the same way without another set-up, since the log holds a single
    // RSAPI_SETUP and no DOUT or DIN.
    QCOMPARE(errorNumber([&] { library.DIN(); }), int(Error::BadInterfaceSetting));
    // lastError() still reaches the library after the refused set-up and gives its report without
    // the file-name prefix.
    QCOMPARE(library.lastError(), std::string("settings refused: refuse?x=1"));
    QCOMPARE(log.lines(), QStringList({ "RSAPI_SETUP refuse?x=1" }));
}

// A library with threads of its own must not be unloaded under them.
void TestInterfaceLibrary::theLibraryStaysLoaded()
{
    const std::string path = fake("findhardonly").toStdString();
    // RTLD_NOLOAD only finds a library that is already loaded, so this checks that nothing in this
    // process has loaded the fake yet.
    QVERIFY(!dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD));
    {
        InterfaceLibrary library(path);
        library.FINDHARD(0);
    }
    // After the InterfaceLibrary is destroyed, RTLD_NOLOAD still finds the library, so the
    // destruction did not unload it.
    void *still = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    QVERIFY(still);
    // Gives back only the reference that this check's dlopen took.
    dlclose(still);
}

QTEST_GUILESS_MAIN(TestInterfaceLibrary)
#include "tst_interfacelibrary.moc"
