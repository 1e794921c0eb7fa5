// zorbel_host_server FD: the emulated host as a server on the socket FD, which the
// workstation tool passes when it starts it (under qemu-arm for the 32-bit ARM build).
#include "host_server.h"

int main(int argc, char **argv)
{
    return hostemu::server_main(argc, argv);
}
