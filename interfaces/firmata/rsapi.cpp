// The Firmata interface library: the seven functions of the interface
// library, and its settings, its trouble and its readiness, on one Firmata
// driver for the whole process. Every binding in the process that names the
// same settings shares it; while it drives a board, other settings are
// refused (a program drives one Firmata setting), and a binding's set-up
// never closes a port another binding uses.
#include "rsapi.h"
#include "firmatadriver.h"

#include <string>

namespace {

ferrolink::FirmataDriver &driver()
{
    static ferrolink::FirmataDriver shared;
    return shared;
}

// Why the latest RSAPI_SETUP was refused while the driver serves other
// settings; said once by the next RSAPI_ERROR.
std::string &refusal()
{
    static std::string text;
    return text;
}

// What stood in the way when the latest read or write returned, so that a
// value and the reason for it come from the same moment.
std::string &callTrouble()
{
    static std::string text;
    return text;
}

} // namespace

int16_t RSAPI_SETUP(const char *settings)
{
    const std::string text = settings ? settings : "";
    auto &shared = driver();
    refusal().clear();
    if (shared.inUse()) {
        if (text == shared.settingsText())
            return 0;
        refusal() = "one program drives one Firmata setting: this one drives \""
            + shared.settingsText() + "\", so \"" + text + "\" is refused";
        return 1;
    }
    return shared.setUp(text) ? 0 : 1;
}

const char *RSAPI_ERROR()
{
    static std::string text;
    text = !refusal().empty()    ? refusal()
        : !callTrouble().empty() ? callTrouble()
                                 : driver().error();
    callTrouble().clear();
    refusal().clear();
    return text.c_str();
}

int16_t RSAPI_READY(int16_t opening)
{
    return driver().ready(opening != 0) ? 1 : 0;
}

int16_t FINDHARD(int16_t x)
{
    callTrouble().clear();
    return driver().findHard(x);
}

int16_t INITSIOS(int16_t port)
{
    callTrouble().clear();
    return driver().initSios(port);
}

int16_t CLOSECOM()
{
    callTrouble().clear();
    return driver().closeCom();
}

int16_t DIN()
{
    return driver().din(&callTrouble());
}

int16_t DOUT(int16_t value)
{
    return driver().dout(value, &callTrouble());
}

int16_t AIN(int16_t channel)
{
    return driver().ain(channel, &callTrouble());
}

int16_t AOUT(int16_t channel, int16_t value)
{
    return driver().aout(channel, value, &callTrouble());
}
