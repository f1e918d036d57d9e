// What halvex's interface is, in a few words for people.
#ifndef FERROLINK_INTERFACEDESCRIPTION_H
#define FERROLINK_INTERFACEDESCRIPTION_H

#include <QString>

namespace ferrolink {

class InterfaceSetting;

// "simulated", "Firmata on /dev/ttyACM0" ("Firmata" when the board is
// looked for), or the interface library's file name.
QString describeInterface(const InterfaceSetting &setting);

} // namespace ferrolink

#endif
