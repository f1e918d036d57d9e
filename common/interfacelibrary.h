// The binding of the interface library: loaded at run time, bound function by function.
#ifndef FERROLINK_INTERFACELIBRARY_H
#define FERROLINK_INTERFACELIBRARY_H

#include "interfacesetting.h"

#include <cstdint>
#include <memory>
#include <string>

namespace ferrolink {

// The binding of the interface library (librsapi.so by default).
//
// Which library: the default binding follows the setting FERROLINK_INTERFACE
// (see InterfaceSetting); a program's --interface option passes its own
// setting; tests name a file. A library named without a slash is found by
// the dynamic loader's search path: LD_LIBRARY_PATH first, then the RUNPATH
// of the program or library that carries this code (pointing at the
// package's folder of interface libraries, lib/ferrolink), then the system.
//
// The library stays loaded for the rest of the process (RTLD_NODELETE):
// libraries with threads or exit handlers of their own crash when unloaded,
// and a host may make and destroy many bindings. Right after loading, its
// optional RSAPI_SETUP is called once with the setting's settings text;
// RSAPI_ERROR, also optional, is what lastError() asks. A vendor's library
// lacks both and works as it always did. A library that exports the
// optional RSAPI_READY is asked, before each call, whether the call would
// wait (a board starting); the binding then handles the program's events
// until it would not, at most ReadyBoundSeconds, so that a window keeps
// painting and a host's timers keep running meanwhile. Each of the seven functions is
// looked up on its own first call; a library that lacks one still serves
// the others. A failed binding throws ferrolink::Error with
//   48  the file exists but cannot be loaded (not a library, wrong
//       architecture, a dependency missing: dlerror() names it),
//   52  the setting names no interface, or RSAPI_SETUP refused its
//       settings (the text says why; the library is then not called),
//   53  no file of that name was found,
//   453 the function is not in the library.
// Loading is tried again on the next call after a failure to load.
//
// Not thread-safe: call from one thread only.
class InterfaceLibrary
{
public:
    static constexpr const char *DefaultFileName = InterfaceSetting::SimulatedFileName;
    // The longest the binding handles events waiting for RSAPI_READY.
    static constexpr double ReadyBoundSeconds = 8.0;
    // How often it asks RSAPI_READY again meanwhile.
    static constexpr int ReadyPollMilliseconds = 10;

    // The library FERROLINK_INTERFACE chooses.
    InterfaceLibrary();
    explicit InterfaceLibrary(const InterfaceSetting &setting);
    // That file, with no settings.
    explicit InterfaceLibrary(std::string fileName);
    ~InterfaceLibrary();
    InterfaceLibrary(const InterfaceLibrary &) = delete;
    InterfaceLibrary &operator=(const InterfaceLibrary &) = delete;

    int16_t FINDHARD(int16_t x);
    int16_t INITSIOS(int16_t port);
    int16_t CLOSECOM();
    int16_t DIN();
    int16_t DOUT(int16_t value);
    int16_t AIN(int16_t channel);
    int16_t AOUT(int16_t channel, int16_t value);

    // Loads the library and runs its set-up now rather than at the first
    // call; throws as a call would.
    void load();
    // What stands in the way of the interface now, as the library's
    // RSAPI_ERROR says it: "" when nothing does, when the library has no
    // RSAPI_ERROR or is not loaded. Never throws.
    std::string lastError();

    // The name dlopen() is given (empty when the setting is not valid).
    const std::string &fileName() const { return m_setting.fileName(); }

private:
    enum Function { FindHard, InitSios, CloseCom, Din, Dout, Ain, Aout, FunctionCount };

    void *handle();
    void *symbol(Function function, const char *name);
    // Handles events until RSAPI_READY says a call returns at once;
    // `opening`: for INITSIOS and FINDHARD.
    void awaitReady(bool opening);

    InterfaceSetting m_setting;
    void *m_handle = nullptr;
    void *m_symbols[FunctionCount] = {};
    void *m_errorFunction = nullptr;
    void *m_readyFunction = nullptr;
    // Why RSAPI_SETUP refused the settings; empty when it did not.
    std::string m_setupProblem;
};

} // namespace ferrolink

#endif
