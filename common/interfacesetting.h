// Which interface library a setting such as "firmata:/dev/ttyACM0" chooses.
#ifndef FERROLINK_INTERFACESETTING_H
#define FERROLINK_INTERFACESETTING_H

#include <string>

namespace ferrolink {

// The choice of the interface library, made by one setting everywhere: the
// environment variable FERROLINK_INTERFACE, or a program's --interface
// option, which wins over it.
//
//   unset, "" or "simulated"   librsapi.so, found by the dynamic loader as
//                              always (LD_LIBRARY_PATH first, then the
//                              package's own folder with the simulator)
//   "firmata"                  libferrolink-firmata.so, which looks for a
//                              board on the USB serial ports itself
//   "firmata:DEVICE..."        the same, on DEVICE: everything after
//                              "firmata:" is passed to its RSAPI_SETUP
//   "PATH.so"                  that library file (a bare name ending in .so
//                              is looked for as the loader looks)
// Anything else is not valid: problem() says why, and binding it fails with
// error 52 (Error::BadInterfaceSetting).
class InterfaceSetting
{
public:
    static constexpr const char *VariableName = "FERROLINK_INTERFACE";
    static constexpr const char *SimulatedFileName = "librsapi.so";
    static constexpr const char *FirmataFileName = "libferrolink-firmata.so";

    // `text` as the person gave it; `origin` names where, for messages
    // ("FERROLINK_INTERFACE", "--interface").
    static InterfaceSetting parse(const std::string &text, const std::string &origin);
    // The variable FERROLINK_INTERFACE, unset meaning the simulated interface.
    static InterfaceSetting fromEnvironment();
    // A library file of the program's own choosing, with no settings.
    static InterfaceSetting forFile(const std::string &fileName);

    bool isValid() const { return m_problem.empty(); }
    // The name given to dlopen(); empty when not valid.
    const std::string &fileName() const { return m_fileName; }
    // The text given to the library's RSAPI_SETUP.
    const std::string &settings() const { return m_settings; }
    // Why the setting is not valid, as one line naming it; empty when valid.
    const std::string &problem() const { return m_problem; }

private:
    std::string m_fileName;
    std::string m_settings;
    std::string m_problem;
};

} // namespace ferrolink

#endif
