/* The words of the host I/O requests that a loaded program sends and the
 * host serves, shared by the host tool and the programs' library
 * (examples/hostio). C and C++ alike: the library is C. */
#ifndef HOST_IO_PROTOCOL_H
#define HOST_IO_PROTOCOL_H

/* Request words: the first word of each request. */
#define HOSTIO_REQ_PRINT 0xF0F0F000u
#define HOSTIO_REQ_OPEN 0xF0F0F001u
#define HOSTIO_REQ_CLOSE 0xF0F0F002u
#define HOSTIO_REQ_READ 0xF0F0F003u
#define HOSTIO_REQ_WRITE 0xF0F0F004u
#define HOSTIO_REQ_SEEK 0xF0F0F005u

/* Open flags: one access mode, with any of the others added. */
#define HOSTIO_READ_ONLY 0x001
#define HOSTIO_WRITE_ONLY 0x002
#define HOSTIO_READ_WRITE 0x003
#define HOSTIO_ACCESS_MASK 0x003 /* 0 counts as read and write, like 3 */
#define HOSTIO_APPEND 0x100      /* every write goes to the end */
#define HOSTIO_CREATE 0x200      /* created when missing, readable and writable by its owner */
#define HOSTIO_TRUNCATE 0x400    /* emptied */

#endif
