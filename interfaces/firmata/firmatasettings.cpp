// The settings of the Firmata interface, read from one text.
#include "firmatasettings.h"

#include <sstream>

namespace ferrolink {

bool FirmataSettings::read(const std::string &text)
{
    *this = FirmataSettings();
    // The device is the text before '?', or all of it when there is none; for "port?pullup=1&in=…"
    // the options are split at '&', and empty ones such as "a&&b" are skipped.
    const auto question = text.find('?');
    m_device = text.substr(0, question);
    if (question == std::string::npos)
        return true;
    std::istringstream options(text.substr(question + 1));
    std::string option;
    while (std::getline(options, option, '&')) {
        if (!option.empty() && !readOption(option)) {
            const std::string error = m_error;
            *this = FirmataSettings();
            m_error = error;
            return false;
        }
    }
    return true;
}

bool FirmataSettings::readOption(const std::string &option)
{
    const auto equals = option.find('=');
    const std::string key = option.substr(0, equals);
    // An option without '=' gets the value "", so a bare "pullup" is rejected.
    const std::string value = equals == std::string::npos ? "" : option.substr(equals + 1);
    if (key == "pullup" || key == "invert") {
        if (value != "0" && value != "1") {
            m_error = "the setting " + key + " takes 0 or 1, not \"" + value + "\"";
            return false;
        }
        (key == "pullup" ? m_pullup : m_invert) = value == "1";
        return true;
    }
    if (key == "out" || key == "in" || key == "ain" || key == "pwm")
        return m_pinMap.change(key, value, m_error);
    m_error = "unknown setting \"" + key + "\" (known: pullup, invert, out, in, ain, pwm)";
    return false;
}

} // namespace ferrolink
