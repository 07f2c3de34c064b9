/* The system calls under newlib, the toolchain's C library: with them, stdio
 * (printf, fopen, fread, fwrite, fseek, fclose) goes to the host through the
 * requests of hostio.h. Link this file into a program that uses the C library. */
#include <errno.h>
#include <fcntl.h>
#include <stddef.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "hostio.h"

#undef errno
extern int errno;

/* start.s calls these around main when this file is linked in. */
void hostio_c_library_start(void);
void hostio_c_library_exit(int status) __attribute__((noreturn));
extern void __libc_init_array(void);

void hostio_c_library_start(void) { __libc_init_array(); }
void hostio_c_library_exit(int status) { exit(status); }

static int failed(int error) {
  errno = error;
  return -1;
}

int _open(const char* path, int flags, int mode) {
  (void)mode; /* the host creates files readable and writable by their owner */
  uint32_t host_flags;
  switch (flags & O_ACCMODE) {
    case O_RDONLY:
      host_flags = HOSTIO_READ_ONLY;
      break;
    case O_WRONLY:
      host_flags = HOSTIO_WRITE_ONLY;
      break;
    default:
      host_flags = HOSTIO_READ_WRITE;
      break;
  }
  if (flags & O_APPEND) host_flags |= HOSTIO_APPEND;
  if (flags & O_CREAT) host_flags |= HOSTIO_CREATE;
  if (flags & O_TRUNC) host_flags |= HOSTIO_TRUNCATE;
  const int32_t descriptor = hostio_open(path, host_flags);
  return descriptor < 0 ? failed(ENOENT) : descriptor;
}

int _close(int descriptor) {
  hostio_close(descriptor);
  return 0;
}

int _read(int descriptor, char* buffer, int count) {
  if (count < 0) return failed(EINVAL);
  const int32_t got = hostio_read(descriptor, buffer, (uint32_t)count);
  return got < 0 ? failed(EIO) : got;
}

int _write(int descriptor, const char* buffer, int count) {
  if (count < 0) return failed(EINVAL);
  return hostio_write(descriptor, buffer, (uint32_t)count);
}

int _lseek(int descriptor, int offset, int origin) {
  const int32_t position = hostio_seek(descriptor, offset, origin);
  return position < 0 ? failed(EINVAL) : position;
}

/* The console is a character device, and line-buffered; files are plain.
 * A block size of 0 leaves newlib its own buffer size. */
int _fstat(int descriptor, struct stat* info) {
  info->st_mode = descriptor <= HOSTIO_STDERR ? S_IFCHR : S_IFREG;
  info->st_blksize = 0;
  return 0;
}

int _isatty(int descriptor) { return descriptor <= HOSTIO_STDERR; }

extern char __heap_start[], __heap_end[];

void* _sbrk(ptrdiff_t increment) {
  static char* top = __heap_start;
  if (increment > __heap_end - top || increment < __heap_start - top) {
    errno = ENOMEM;
    return (void*)-1;
  }
  char* previous = top;
  top += increment;
  return previous;
}

void _exit(int status) {
  (void)status; /* the host has no word for it */
  hostio_exit();
}

int _kill(int process, int signal) {
  (void)process;
  (void)signal;
  return failed(EINVAL);
}

int _getpid(void) { return 1; }
