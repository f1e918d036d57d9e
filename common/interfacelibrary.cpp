// Opens the interface library with dlopen() and calls its functions.
#include "interfacelibrary.h"

#include "error.h"
#include "eventwait.h"
#include "rsapi.h"

#include <QCoreApplication>
#include <QTimer>

#include <chrono>
#include <dlfcn.h>
#include <thread>

namespace ferrolink {

namespace {

std::string lastLoaderError()
{
    const char *text = dlerror();
    return text ? text : "unknown loader error";
}

// dlopen() says "<name>: cannot open shared object file: No such file or
// directory" when no file of that name is on the search path. The same words
// about another name mean a missing dependency: the file itself was found.
bool isFileMissing(const std::string &fileName, const std::string &message)
{
    return message.rfind(fileName + ": cannot open shared object file: No such file", 0) == 0;
}

// Calls the library's function found at `symbol` with the type that
// rsapi.h declares for it.
template<typename Function, typename... Args> auto call(void *symbol, Args... args)
{
    return reinterpret_cast<Function *>(symbol)(args...);
}

// The optional function `name`, or nullptr.
void *optionalSymbol(void *library, const char *name)
{
    dlerror();
    void *found = dlsym(library, name);
    dlerror();
    return found;
}

} // namespace

InterfaceLibrary::InterfaceLibrary() : InterfaceLibrary(InterfaceSetting::fromEnvironment()) { }

InterfaceLibrary::InterfaceLibrary(const InterfaceSetting &setting) : m_setting(setting) { }

InterfaceLibrary::InterfaceLibrary(std::string fileName)
    : m_setting(InterfaceSetting::forFile(fileName))
{
}

// The library itself stays in the process (RTLD_NODELETE); this only gives
// back the reference.
InterfaceLibrary::~InterfaceLibrary()
{
    if (m_handle)
        dlclose(m_handle);
}

void InterfaceLibrary::load()
{
    handle();
}

void *InterfaceLibrary::handle()
{
    if (!m_setting.isValid())
        throw Error(Error::BadInterfaceSetting, m_setting.problem());
    if (!m_handle) {
        const std::string &fileName = m_setting.fileName();
        dlerror();
        void *library = dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        if (!library) {
            const std::string message = lastLoaderError();
            throw Error(isFileMissing(fileName, message) ? Error::FileNotFound
                                                         : Error::CannotLoadLibrary,
                        message);
        }
        m_handle = library;
        m_errorFunction = optionalSymbol(library, "RSAPI_ERROR");
        m_readyFunction = optionalSymbol(library, "RSAPI_READY");
        if (void *setup = optionalSymbol(library, "RSAPI_SETUP")) {
            if (call<decltype(::RSAPI_SETUP)>(setup, m_setting.settings().c_str()) != 0) {
                const std::string why = lastError();
                m_setupProblem = fileName + ": "
                    + (why.empty() ? "the settings \"" + m_setting.settings() + "\" are refused"
                                   : why);
            }
        }
    }
    if (!m_setupProblem.empty())
        throw Error(Error::BadInterfaceSetting, m_setupProblem);
    return m_handle;
}

std::string InterfaceLibrary::lastError()
{
    if (!m_errorFunction)
        return {};
    const char *text = call<decltype(::RSAPI_ERROR)>(m_errorFunction);
    return text ? text : "";
}

void *InterfaceLibrary::symbol(Function function, const char *name)
{
    void *&slot = m_symbols[function];
    if (!slot) {
        void *library = handle();
        dlerror();
        slot = dlsym(library, name);
        if (!slot)
            throw Error(Error::EntryPointNotFound, lastLoaderError());
    }
    return slot;
}

void InterfaceLibrary::awaitReady(bool opening)
{
    if (!m_readyFunction)
        return;
    const auto ready = [&] {
        return call<decltype(::RSAPI_READY)>(m_readyFunction, int16_t(opening ? 1 : 0)) != 0;
    };
    // Ready at once, as nearly every call is: no event is handled.
    if (ready())
        return;
    const double until = Clock::monotonic().seconds() + ReadyBoundSeconds;
    // Without an application object there are no events to handle.
    if (!QCoreApplication::instance()) {
        while (!ready() && Clock::monotonic().seconds() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(ReadyPollMilliseconds));
        return;
    }
    // The library tells nobody when it is ready: a timer looks again while
    // the one wait of the system handles events.
    QTimer poll;
    poll.start(ReadyPollMilliseconds);
    waitHandlingEvents(ready, until);
}

int16_t InterfaceLibrary::FINDHARD(int16_t x)
{
    void *function = symbol(FindHard, "FINDHARD");
    awaitReady(true);
    return call<decltype(::FINDHARD)>(function, x);
}

int16_t InterfaceLibrary::INITSIOS(int16_t port)
{
    void *function = symbol(InitSios, "INITSIOS");
    awaitReady(true);
    return call<decltype(::INITSIOS)>(function, port);
}

int16_t InterfaceLibrary::CLOSECOM()
{
    return call<decltype(::CLOSECOM)>(symbol(CloseCom, "CLOSECOM"));
}

int16_t InterfaceLibrary::DIN()
{
    void *function = symbol(Din, "DIN");
    awaitReady(false);
    return call<decltype(::DIN)>(function);
}

int16_t InterfaceLibrary::DOUT(int16_t value)
{
    void *function = symbol(Dout, "DOUT");
    awaitReady(false);
    return call<decltype(::DOUT)>(function, value);
}

int16_t InterfaceLibrary::AIN(int16_t channel)
{
    void *function = symbol(Ain, "AIN");
    awaitReady(false);
    return call<decltype(::AIN)>(function, channel);
}

int16_t InterfaceLibrary::AOUT(int16_t channel, int16_t value)
{
    void *function = symbol(Aout, "AOUT");
    awaitReady(false);
    return call<decltype(::AOUT)>(function, channel, value);
}

} // namespace ferrolink
