/* The host I/O library for programs that slotio loads and runs: the PC's
 * console and files, reached through the cable. Freestanding C; no C library
 * needed. Every call blocks until the host has served it.
 *
 * Descriptors are the host's own numbers; -1 means failure. The host lets a
 * program use only the files it opened itself, and writes to HOSTIO_STDOUT
 * and HOSTIO_STDERR (the tool's console); it reads no console input. Unless
 * the user allows more, names reach only the directory slotio runs in and
 * below it, and only regular files open. */
#ifndef HOSTIO_H
#define HOSTIO_H

#include <stdint.h>

/* The open flags (HOSTIO_READ_ONLY, ..._WRITE_ONLY, ..._READ_WRITE, with any
 * of HOSTIO_APPEND, ..._CREATE, ..._TRUNCATE), as the host reads them. */
#include "host_io_protocol.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Seek origins. */
#define HOSTIO_SEEK_SET 0
#define HOSTIO_SEEK_CUR 1
#define HOSTIO_SEEK_END 2

/* The host's console. */
#define HOSTIO_STDOUT 1
#define HOSTIO_STDERR 2

/* The most one read or write request moves; longer writes are sent in pieces. */
#define HOSTIO_MAX_TRANSFER 1048576u
/* The longest path, and the longest text one print request carries. */
#define HOSTIO_MAX_TEXT 255u

/* Prints the text as it is (no line break added); long texts go in pieces. */
void hostio_print(const char* text);

/* Opens a host file; '/' separates directories on every host. Paths longer
 * than HOSTIO_MAX_TEXT fail without asking the host. */
int32_t hostio_open(const char* path, uint32_t flags);
void hostio_close(int32_t descriptor);

/* Up to `count` bytes (at most HOSTIO_MAX_TRANSFER) into `buffer`, which may
 * have any alignment. The bytes read: 0 at the end of the file, or -1. */
int32_t hostio_read(int32_t descriptor, void* buffer, uint32_t count);

/* Sends all `count` bytes. The host answers nothing, so a failed write is not
 * seen here. Returns `count`. */
int32_t hostio_write(int32_t descriptor, const void* buffer, uint32_t count);

/* The new position from the start, or -1. */
int32_t hostio_seek(int32_t descriptor, int32_t offset, int32_t origin);

/* Ends the program: the cable shows it no longer alive, and slotio (without
 * its d option) exits. Never returns. */
void hostio_exit(void) __attribute__((noreturn));

#ifdef __cplusplus
}
#endif

#endif
