/*
 * Turns the kernel's shared mapping into plain structs and writes answers back into it. A caller
 * reads tail and head, decodes the entry at the tail, locates its buffers, answers it in place,
 * and finally publishes a new tail. Nothing is copied out except small fields, so the returned
 * pointers lead into the mapping.
 */
#include "tcmu_ring.h"

#include <linux/target_core_user.h>
#include <stddef.h>
#include <string.h>

static struct tcmu_mailbox* mailbox(const void* map) { return (struct tcmu_mailbox*)map; }

struct ring_info ring_info(const void* map) {
    struct ring_info i;
    i.version = mailbox(map)->version;
    i.flags = mailbox(map)->flags;
    i.size = mailbox(map)->cmdr_size;
    i.reports_read_length = (i.flags & TCMU_MAILBOX_FLAG_CAP_READ_LEN) != 0;
    return i;
}

/* Acquire ordering makes the entries queued before this head visible to the reads that follow. */
uint32_t ring_head(const void* map) { return __atomic_load_n(&mailbox(map)->cmd_head, __ATOMIC_ACQUIRE); }
uint32_t ring_tail(const void* map) { return mailbox(map)->cmd_tail; }
/* Release ordering makes the answers and data visible before the tail that hands their entries
   back. */
void ring_set_tail(void* map, uint32_t tail) { __atomic_store_n(&mailbox(map)->cmd_tail, tail, __ATOMIC_RELEASE); }

struct ring_entry ring_entry_at(void* map, uint32_t offset) {
    struct ring_entry out;
    memset(&out, 0, sizeof out);
    struct tcmu_cmd_entry* e = (struct tcmu_cmd_entry*)((uint8_t*)map + mailbox(map)->cmdr_off + offset);
    out.raw = e;
    /* The low three bits of len_op hold the kind, the rest the length: 0x41 is a command of 64
       bytes. */
    out.kind = (int)tcmu_hdr_get_op(e->hdr.len_op);
    out.length = tcmu_hdr_get_len(e->hdr.len_op);
    if (out.kind == TCMU_OP_CMD) {
        /* Counted from the start of the mapping, unlike `offset`, which starts at cmdr_off. */
        out.cdb = (const uint8_t*)map + e->req.cdb_off;
        out.buffers = e->req.iov_cnt;
    } else if (out.kind == TCMU_OP_TMR) {
        struct tcmu_tmr_entry* t = (struct tcmu_tmr_entry*)e;
        out.tmr_type = t->tmr_type;
        out.tmr_count = t->cmd_cnt;
        out.tmr_ids = (const uint16_t*)((const uint8_t*)t + offsetof(struct tcmu_tmr_entry, cmd_ids));
    }
    return out;
}

void ring_buffer(void* map, const struct ring_entry* e, uint32_t i, uint8_t** base, size_t* length) {
    const struct tcmu_cmd_entry* c = (const struct tcmu_cmd_entry*)e->raw;
    struct iovec v;
    memcpy(&v, &c->req.iov[i], sizeof v);
    *base = (uint8_t*)map + (uintptr_t)v.iov_base;   /* the kernel gives offsets into the mapping */
    *length = v.iov_len;
}

void ring_answer(void* map, struct ring_entry* e, uint8_t status, const uint8_t* sense, size_t sense_length,
                 int with_read_length, uint32_t read_length) {
    (void)map;
    struct tcmu_cmd_entry* c = (struct tcmu_cmd_entry*)e->raw;
    c->hdr.uflags = 0;
    /* rsp shares a union with req, so this wipes the iovecs ring_buffer reads. */
    memset(&c->rsp, 0, sizeof c->rsp);
    c->rsp.scsi_status = status;
    if (sense_length > sizeof c->rsp.sense_buffer) sense_length = sizeof c->rsp.sense_buffer;
    if (sense_length) memcpy(c->rsp.sense_buffer, sense, sense_length);
    if (with_read_length) {
        c->hdr.uflags |= TCMU_UFLAG_READ_LEN;
        c->rsp.read_len = read_length;
    }
}
