// Names the interface that an interface setting chooses.
#include "interfacedescription.h"

#include "interfacesetting.h"

#include <QFileInfo>

namespace ferrolink {

// Returns "Firmata" or "Firmata on <device>" for the Firmata file name, "simulated" for the
// simulated one, and otherwise the bare name of the library file.
QString describeInterface(const InterfaceSetting &setting)
{
    const QString file = QString::fromStdString(setting.fileName());
    const QString settings = QString::fromStdString(setting.settings());
    if (file == QLatin1String(InterfaceSetting::FirmataFileName)) {
        // The device is the text before the first '?': "/dev/ttyACM0?x" gives "/dev/ttyACM0", and
        // a setting that begins with '?' or is empty gives "", shown as plain "Firmata".
        const QString device = settings.section(u'?', 0, 0);
        return device.isEmpty() ? QStringLiteral("Firmata")
                                : QStringLiteral("Firmata on %1").arg(device);
    }
    if (file == QLatin1String(InterfaceSetting::SimulatedFileName))
        return QStringLiteral("simulated");
    // Only the last path part is kept, e.g. "/usr/lib/libx.so" gives "libx.so".
    return QFileInfo(file).fileName();
}

} // namespace ferrolink
