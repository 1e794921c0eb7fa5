/* Stand-in for the property service: every accepted property_set is kept, in order,
 * in fixed storage. */
#include "property_stub.h"

#include <string.h>

static struct property_stub_record g_entries[PROPERTY_STUB_CAPACITY];
static size_t g_count;

int property_set(const char *key, const char *value)
{
    /* A full store also refuses, which keeps g_count within the capacity and the index below in
       bounds. */
    if (key == NULL || value == NULL || g_count == PROPERTY_STUB_CAPACITY) {
        return -1;
    }
    /* Sizes count the terminator, so the longest value accepted has 91 characters and the longest
       name 255. */
    const size_t key_size = strlen(key) + 1;
    const size_t value_size = strlen(value) + 1;
    if (key_size > PROPERTY_STUB_NAME_SIZE || value_size > PROPERTY_STUB_VALUE_SIZE) {
        return -1;
    }
    struct property_stub_record *e = &g_entries[g_count++];
    memcpy(e->name, key, key_size);
    memcpy(e->value, value, value_size);
    return 0;
}

void property_stub_clear(void)
{
    /* The old text stays in g_entries, but property_stub_entry no longer reaches it. */
    g_count = 0;
}

size_t property_stub_count(void)
{
    return g_count;
}

const struct property_stub_record *property_stub_entry(size_t index)
{
    return index < g_count ? &g_entries[index] : NULL;
}
