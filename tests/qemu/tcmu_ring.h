/* The ring of a LIO userspace backstore, read through C: the kernel's UAPI header
   <linux/target_core_user.h> is C (C++ refuses its inline helpers, and its struct iovec
   clashes with the C library's), so only tcmu_ring.c includes it. */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { RING_PAD = 0, RING_COMMAND = 1, RING_TASK_MANAGEMENT = 2 };

struct ring_entry {
    int kind;               /* RING_PAD, RING_COMMAND, RING_TASK_MANAGEMENT, or another value */
    uint32_t length;        /* bytes the entry takes on the ring */
    void* raw;
    /* a command */
    const uint8_t* cdb;
    uint32_t buffers;       /* data buffers (iovecs) */
    /* task management */
    uint8_t tmr_type;
    uint32_t tmr_count;
    const uint16_t* tmr_ids;
};

struct ring_info {
    uint16_t version, flags;
    uint32_t size;
    int reports_read_length;   /* the kernel takes a command's transferred length */
};

struct ring_info ring_info(const void* map);
uint32_t ring_head(const void* map);
uint32_t ring_tail(const void* map);
void ring_set_tail(void* map, uint32_t tail);
/* The entry at `offset` from the ring's start. */
struct ring_entry ring_entry_at(void* map, uint32_t offset);
/* Buffer `i` of a command: its place in the mapping and its length. */
void ring_buffer(void* map, const struct ring_entry* e, uint32_t i, uint8_t** base, size_t* length);
/* Writes the command's answer over its request (call after reading the request). */
void ring_answer(void* map, struct ring_entry* e, uint8_t status, const uint8_t* sense, size_t sense_length,
                 int with_read_length, uint32_t read_length);

#ifdef __cplusplus
}
#endif
