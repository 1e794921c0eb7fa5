// The host's side of the module table's access description: the power steps and the
// bus reads that bring the EEPROM's bytes into the buffer the host lends.
#ifndef ZORBEL_HOSTEMU_EEPROM_READ_H
#define ZORBEL_HOSTEMU_EEPROM_READ_H

#include <cstdint>
#include <span>
#include <vector>

#include "s5k3l8_vorn_eeprom.h"

namespace hostemu {

// The bus operation that reads, in the host's enumeration of mem_setting.operation.
constexpr uint32_t HOST_OPERATION_READ = 2;

struct eeprom_read {
    uint32_t slave_address;
    uint32_t register_address;
    uint32_t requested; // bytes the table asks for
    uint32_t delivered; // bytes the EEPROM had from that address on
};

struct eeprom_access {
    uint32_t power_up_steps = 0; // the steps drive nothing here; only counted
    uint32_t power_down_steps = 0;
    std::vector<eeprom_read> reads;
};

// Reads the emulated EEPROM (the dump's bytes) as the table says: each read of each
// memory map takes `data` bytes from `register_address`, fewer where the EEPROM ends
// sooner, appended to image (cleared first); writes are not emulated. Counts are
// bounded by the table's capacities.
eeprom_access read_eeprom(const module_table &table, std::span<const uint8_t> eeprom,
                          std::vector<uint8_t> &image);
// The same into out, whose list of reads keeps its room from one dump to the next.
void read_eeprom(const module_table &table, std::span<const uint8_t> eeprom, eeprom_access &out,
                 std::vector<uint8_t> &image);

} // namespace hostemu

#endif
