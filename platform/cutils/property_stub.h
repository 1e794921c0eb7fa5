/* Stand-in for the device's property service: the one setter the library calls, and
 * the controls that read back every value set, in order. */
#ifndef ZORBEL_PROPERTY_STUB_H
#define ZORBEL_PROPERTY_STUB_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The device's own limits on a property's name and value. */
enum {
    PROPERTY_STUB_NAME_SIZE = 256,
    PROPERTY_STUB_VALUE_SIZE = 92,
    PROPERTY_STUB_CAPACITY = 1024,
};

/* Returns 0 when the value was taken, -1 for a null or too long name or value. */
int property_set(const char *key, const char *value);

struct property_stub_record {
    char name[PROPERTY_STUB_NAME_SIZE];
    char value[PROPERTY_STUB_VALUE_SIZE];
};

void property_stub_clear(void);
size_t property_stub_count(void);
const struct property_stub_record *property_stub_entry(size_t index);

#ifdef __cplusplus
}
#endif

#endif
