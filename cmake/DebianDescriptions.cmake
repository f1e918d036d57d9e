# The Debian packages' descriptions: a synopsis line, then the long
# description in lines of at most 79 characters (cmake/DebianPackages.cmake).
set(ferrolink_about [[
Ferrolink is a small box on a PC's serial port with eight digital outputs,
eight digital inputs, analog inputs and analog outputs. Ferrolink for Linux
lets Qt host programs drive it, on the PC it hangs on (through an interface
library) or from any other PC over TCP port 2001 (through the server halvex).
]])

set(CPACK_DEBIAN_PROGRAMS_DESCRIPTION "Remote I/O for the Ferrolink interface: server, panel and command
${ferrolink_about}
This package holds the programs:
 - halvex, the server: serves the interface of this PC to one client at a
   time, with a window or without a display, also as a systemd user service;
 - ferrolink-panel, which shows the simulated interface live and sets its
   inputs;
 - ferrolink, the command that drives the interface from the shell.
Without hardware, everything runs on the simulated interface of
libferrolinklink1.")

set(CPACK_DEBIAN_LINK_DESCRIPTION "Ferrolink interface access for console and Qt programs
${ferrolink_about}
This package holds the shared library libferrolinklink, which reaches the
interface without widgets (local and network mode), and the interface
libraries it loads from its own folder /usr/lib/ferrolink: the simulated
interface librsapi.so, out of the way of a vendor's library of that name,
and the Firmata interface library for an Arduino running StandardFirmata.")

set(CPACK_DEBIAN_SORVEL_DESCRIPTION "Ferrolink control Sorvel for Qt host programs
${ferrolink_about}
This package holds the shared library libsorvel: the control Sorvel that host
programs place on their forms to drive the interface, locally or through a
server.")

set(CPACK_DEBIAN_DEV_DESCRIPTION "Ferrolink control Sorvel for Qt host programs - development files
${ferrolink_about}
This package holds what building a host program against libsorvel and
libferrolinklink needs: the headers, the CMake package Ferrolink (targets
Ferrolink::sorvel and Ferrolink::link) and the pkg-config files sorvel and
ferrolinklink.")

set(CPACK_DEBIAN_PYTHON_DESCRIPTION "Ferrolink control Sorvel for PyQt6 host programs
${ferrolink_about}
This package holds the Python 3 module sorvel, the control for PyQt6 host
programs, and its type stubs.")

set(CPACK_DEBIAN_DESIGNER_DESCRIPTION "Qt Designer plugin for the Ferrolink control Sorvel
${ferrolink_about}
This package puts the control Sorvel in Qt Designer's widget box.")
