// Marks the four functions the host resolves by name; everything else stays hidden.
#ifndef ZORBEL_EXPORT_H
#define ZORBEL_EXPORT_H

#define ZORBEL_EXPORT extern "C" __attribute__((visibility("default")))

#endif
