// The Firmata interface library as a program loads it: what it exports, and
// its settings, its trouble and the seven functions through the C interface.
#include "emulatedboard.h"
#include "rsapi.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <dlfcn.h>
#include <memory>

using namespace ferrolink;

class TestFirmataLibrary : public QObject
{
    Q_OBJECT

private slots:
    void exportsOnlyTheInterfaceFunctions();
    void takesSettingsAndTellsItsTrouble();
};

void TestFirmataLibrary::exportsOnlyTheInterfaceFunctions()
{
    QProcess nm;
    nm.start(QStringLiteral("nm"),
             { QStringLiteral("-D"), QStringLiteral("--defined-only"),
               QStringLiteral(FIRMATA_LIBRARY) });
    if (!nm.waitForFinished(30000) || nm.exitCode() != 0)
        QSKIP("nm is not available");
    QStringList names;
    for (const QString &line : QString::fromLatin1(nm.readAllStandardOutput()).split(u'\n')) {
        const QStringList fields = line.split(u' ', Qt::SkipEmptyParts);
        if (fields.size() == 3 && fields[1] == QLatin1String("T"))
            names << fields[2];
    }
    names.sort();
    QCOMPARE(names,
             QStringList({ "AIN", "AOUT", "CLOSECOM", "DIN", "DOUT", "FINDHARD", "INITSIOS",
                           "RSAPI_ERROR", "RSAPI_READY", "RSAPI_SETUP" }));
}

void TestFirmataLibrary::takesSettingsAndTellsItsTrouble()
{
    const std::unique_ptr<void, int (*)(void *)> library(dlopen(FIRMATA_LIBRARY, RTLD_NOW),
                                                         dlclose);
    QVERIFY2(library, dlerror());
    const auto resolve = [&](const char *name) { return dlsym(library.get(), name); };
    const auto setup = reinterpret_cast<decltype(&RSAPI_SETUP)>(resolve("RSAPI_SETUP"));
    const auto error = reinterpret_cast<decltype(&RSAPI_ERROR)>(resolve("RSAPI_ERROR"));
    const auto dout = reinterpret_cast<decltype(&DOUT)>(resolve("DOUT"));
    const auto din = reinterpret_cast<decltype(&DIN)>(resolve("DIN"));

    QVERIFY(setup("?pullup=yes") != 0);
    QCOMPARE(error(), "the setting pullup takes 0 or 1, not \"yes\"");

    QTemporaryDir dir;
    EmulatedBoard board(dir.filePath(QStringLiteral("board")).toStdString(), {});
    QCOMPARE(setup(board.path().c_str()), 0);
    QCOMPARE(error(), "");
    QCOMPARE(dout(165), 0);
    QCOMPARE(error(), "");
    QTRY_VERIFY(board.level(2) && board.level(4) && board.level(9) && board.level(11));
    board.setInput(12, 1);
    QTRY_COMPARE(din(), 1);
}

QTEST_GUILESS_MAIN(TestFirmataLibrary)
#include "tst_firmatalibrary.moc"
