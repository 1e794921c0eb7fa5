// The EEPROM read as the table describes it.
#include "eeprom_read.h"

#include <algorithm>

namespace hostemu {

// Replays the bus reads of a module table against a dump held in memory and joins the bytes into
// one image. The first form makes a new result and hands over to the second, which clears the list
// and the image before it fills them, so the same objects can serve dump after dump. Reads are
// appended in table order, so a byte's place in the image follows from what the earlier reads
// delivered, not from its register address.
eeprom_access read_eeprom(const module_table &table, std::span<const uint8_t> eeprom,
                          std::vector<uint8_t> &image)
{
    eeprom_access out;
    read_eeprom(table, eeprom, out, image);
    return out;
}

void read_eeprom(const module_table &table, std::span<const uint8_t> eeprom, eeprom_access &out,
                 std::vector<uint8_t> &image)
{
    const eeprom_access_info &access = table.eeprom_access_info;
    out.reads.clear();
    out.power_up_steps = std::min<uint32_t>(access.power_up_count, POWER_SETTING_CAPACITY);
    out.power_down_steps = std::min<uint32_t>(access.power_down_count, POWER_SETTING_CAPACITY);
    image.clear();
    const uint32_t maps = std::min<uint32_t>(access.memory_map_count, MEMORY_MAP_CAPACITY);
    for (uint32_t m = 0; m < maps; ++m) {
        const memory_map &map = access.memory_maps[m];
        const uint32_t settings = std::min<uint32_t>(map.setting_count, MEM_SETTING_CAPACITY);
        for (uint32_t s = 0; s < settings; ++s) {
            const mem_setting &set = map.settings[s];
            if (set.operation != HOST_OPERATION_READ) {
                continue;
            }
            // A start past the end is pulled back to the end, so the subtraction below cannot wrap
            // and such a read delivers 0 bytes. From a 100-byte EEPROM, 16 bytes asked for at 90
            // give 10.
            const size_t first = std::min<size_t>(set.register_address, eeprom.size());
            const size_t count = std::min<size_t>(set.data, eeprom.size() - first);
            image.insert(image.end(), eeprom.begin() + static_cast<std::ptrdiff_t>(first),
                         eeprom.begin() + static_cast<std::ptrdiff_t>(first + count));
            out.reads.push_back(
                {map.slave_address, set.register_address, set.data, static_cast<uint32_t>(count)});
        }
    }
}

} // namespace hostemu
