// The emulated host as a server, for a build of the library that the workstation tool
// cannot load itself (the 32-bit ARM build, run under qemu-arm): it takes the tool's
// messages on one socket (host_wire.h), loads the library it is told to, redirects the
// camera folder into the device root it is told of, and for each dump runs the host's
// cycle (the EEPROM read, the format call, the items query) and sends back what the
// run left, the record in the device's layout. Every build makes it; the tool starts
// the ARM build's.
#ifndef ZORBEL_HOSTEMU_HOST_SERVER_H
#define ZORBEL_HOSTEMU_HOST_SERVER_H

#include "host_wire.h"

namespace hostemu {

// What becomes of each outcome before it is sent: nothing in the host itself; a test's
// host changes one thing, so that the tool's comparison has a difference to find.
using outcome_filter = void (*)(wire::run_outcome &outcome);

// Serves the peer on fd until it closes the stream. A failure the peer should hear of
// (a library that does not load, a device root that does not open, a message it
// cannot take) is sent to it as a failure message; returns the program's exit status:
// 0 when the peer closed the stream, 1 after a failure.
int serve(int fd, outcome_filter filter = nullptr);

// A server program's main: "PROGRAM FD", the socket the tool passes; 2 for any other
// command line.
int server_main(int argc, char **argv, outcome_filter filter = nullptr);

} // namespace hostemu

#endif
