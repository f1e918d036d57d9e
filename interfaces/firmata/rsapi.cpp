// The Firmata interface library: the seven functions of the interface
// library, and its settings and trouble, on one Firmata driver.
#include "rsapi.h"
#include "firmatadriver.h"

#include <string>

namespace {

ferrolink::FirmataDriver &driver()
{
    static ferrolink::FirmataDriver shared;
    return shared;
}

} // namespace

int16_t RSAPI_SETUP(const char *settings)
{
    return driver().setUp(settings ? settings : "") ? 0 : 1;
}

const char *RSAPI_ERROR()
{
    static std::string text;
    text = driver().error();
    return text.c_str();
}

int16_t FINDHARD(int16_t x)
{
    return driver().findHard(x);
}

int16_t INITSIOS(int16_t port)
{
    return driver().initSios(port);
}

int16_t CLOSECOM()
{
    return driver().closeCom();
}

int16_t DIN()
{
    return driver().din();
}

int16_t DOUT(int16_t value)
{
    return driver().dout(value);
}

int16_t AIN(int16_t channel)
{
    return driver().ain(channel);
}

int16_t AOUT(int16_t channel, int16_t value)
{
    return driver().aout(channel, value);
}
