// What a run of a 32-bit ARM build needs on the workstation: qemu-arm, the ARM C
// library for it to load programs with, and the ARM build of the emulated host.
#ifndef ZORBEL_OTP_RUN_ARM_NEEDS_H
#define ZORBEL_OTP_RUN_ARM_NEEDS_H

#include <string>

namespace run {

// The ARM host program's file name, in the ARM build's bin/ (beside its lib/).
constexpr const char ARM_HOST_PROGRAM[] = "zorbel_host_server";

struct arm_needs {
    std::string qemu;    // qemu-arm, from PATH
    std::string sysroot; // the folder qemu-arm takes the ARM loader and C library from
    std::string host;    // the ARM host program
};

// Each found, or cli::input_error naming what is missing and what provides it. The
// host is host_option when given, else the first of <library's folder>/
// zorbel_host_server, <library's folder>/../bin/zorbel_host_server (an ARM build tree)
// and the tool's own, installed with it in <tool's folder>/ZORBEL_OTP_ARM_HOST_FROM_BINDIR;
// it must be a 32-bit ARM program itself.
arm_needs find_arm_needs(const std::string &library, const std::string &host_option);

} // namespace run

#endif
