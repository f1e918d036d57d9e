// Turns the interface setting into a library file and its settings.
#include "interfacesetting.h"

#include <algorithm>
#include <cstdlib>

namespace ferrolink {

namespace {

bool startsWith(const std::string &text, const std::string &start)
{
    // The count given to compare is clamped to the text's length, so a text shorter than `start`
    // compares unequal instead of throwing.
    return text.compare(0, start.size(), start) == 0;
}

bool endsWith(const std::string &text, const std::string &end)
{
    // The size check must come first: for a shorter text, text.size() - end.size() would wrap
    // around to a huge position.
    return text.size() >= end.size()
        && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

} // namespace

InterfaceSetting InterfaceSetting::parse(const std::string &text, const std::string &origin)
{
    static const std::string firmata = "firmata";
    InterfaceSetting setting;
    if (text.empty() || text == "simulated") {
        setting.m_fileName = SimulatedFileName;
    } else if (text == firmata || startsWith(text, firmata + ':')) {
        setting.m_fileName = FirmataFileName;
        // std::min keeps the start inside the text: for plain "firmata" (7 bytes) the start is 7,
        // not 8, giving empty settings; for "firmata:/dev/ttyACM0" it is 8, giving "/dev/ttyACM0".
        setting.m_settings = text.substr(std::min(text.size(), firmata.size() + 1));
    } else if (endsWith(text, ".so") && text != ".so") {
        setting.m_fileName = text;
    } else {
        // The message repeats the setting as it was written: "FERROLINK_INTERFACE=xyz" for the
        // variable, "--interface xyz" for an option.
        const std::string given
            = origin == VariableName ? origin + '=' + text : origin + ' ' + text;
        setting.m_problem = given
            + ": no such interface; use simulated, firmata, firmata:DEVICE or the path of an "
              "interface library ending in .so";
    }
    return setting;
}

InterfaceSetting InterfaceSetting::fromEnvironment()
{
    const char *text = std::getenv(VariableName);
    // An unset variable is parsed as empty text, which chooses the simulated library.
    return parse(text ? text : "", VariableName);
}

InterfaceSetting InterfaceSetting::forFile(const std::string &fileName)
{
    InterfaceSetting setting;
    setting.m_fileName = fileName;
    return setting;
}

} // namespace ferrolink
