/*
 * Preloaded into taviksum by the end-to-end tests to make failures that a
 * normal file system cannot produce on demand:
 *   - reading a file whose path contains "readfault" fails with EIO once the
 *     read position reaches 1 MiB, so the first megabyte reads fine and the
 *     error comes midway (read(), pread() and preadv() alike, the last
 *     being what MPI-IO reads with);
 *   - opening a path that contains "noaccess" fails with EACCES, which a
 *     mode of 000 does not give to root;
 *   - the replacement of a file can be stopped at a chosen step (see the
 *     block "Stopping a file's replacement" below);
 *   - with TAVIK_TEST_RESIZE=MARKER:OFFSET:SIZE in the environment, the first
 *     read of a file whose path contains MARKER that starts at OFFSET first
 *     truncates (or extends) that file to SIZE bytes, so a file shrinks or
 *     grows at a chosen point of its reading;
 *   - with IO_FAULTS_COUNT=MARKER:FILE, the bytes read from files whose path
 *     contains MARKER are counted, and their total is written to FILE when
 *     the process exits (see the block "Counting what is read").
 * Everything else goes straight to the C library.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

#define FAULT_OFFSET (1 << 20)

typedef ssize_t (*read_fn)(int, void*, size_t);
typedef ssize_t (*pread_fn)(int, void*, size_t, off_t);
typedef ssize_t (*preadv_fn)(int, const struct iovec*, int, off_t);
typedef int (*open_fn)(const char*, int, ...);
typedef int (*openat_fn)(int, const char*, int, ...);

static read_fn real_read;
static pread_fn real_pread;
static preadv_fn real_preadv;
static open_fn real_open;
static openat_fn real_openat;

/* Looked up before main, so the worker threads only ever read them. */
__attribute__((constructor)) static void find_real_functions(void) {
  real_read = (read_fn)dlsym(RTLD_NEXT, "read");
  real_pread = (pread_fn)dlsym(RTLD_NEXT, "pread");
  real_preadv = (preadv_fn)dlsym(RTLD_NEXT, "preadv");
  real_open = (open_fn)dlsym(RTLD_NEXT, "open");
  real_openat = (openat_fn)dlsym(RTLD_NEXT, "openat");
}

static int path_of_fd_has(int fd, const char* marker) {
  char link[64];
  char path[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, path, sizeof path - 1);
  if (n < 0) return 0;
  path[n] = '\0';
  return strstr(path, marker) != NULL;
}

static int faulty(int fd, off_t offset) {
  return offset >= FAULT_OFFSET && path_of_fd_has(fd, "readfault");
}

/* ---- A file resized at a chosen read (TAVIK_TEST_RESIZE) ---- */

static char resize_marker[256];
static long long resize_offset = -1; /* -1: no resize asked for */
static long long resize_size;
static atomic_int resize_done;

__attribute__((constructor)) static void read_resize_request(void) {
  const char* v = getenv("TAVIK_TEST_RESIZE");
  if (!v) return;
  const char* colon = strchr(v, ':');
  if (!colon || (size_t)(colon - v) >= sizeof resize_marker) return;
  memcpy(resize_marker, v, (size_t)(colon - v));
  resize_marker[colon - v] = '\0';
  if (sscanf(colon + 1, "%lld:%lld", &resize_offset, &resize_size) != 2) resize_offset = -1;
}

/* Resizes the file of fd when a read at offset is the one asked for; only
   one thread ever does, and it does so before its read goes on. */
static void resize_at(int fd, off_t offset) {
  if (resize_offset < 0 || offset != resize_offset || atomic_load(&resize_done)) return;
  char link[64];
  char path[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, path, sizeof path - 1);
  if (n < 0) return;
  path[n] = '\0';
  if (!strstr(path, resize_marker)) return;
  int expected = 0;
  if (atomic_compare_exchange_strong(&resize_done, &expected, 1))
    (void)truncate(path, (off_t)resize_size);
}

/* ---- End of the resize hook ---- */

/* ---- Counting what is read (IO_FAULTS_COUNT) ---- */

static char count_marker[256];
static char count_file[4096];
static atomic_llong counted_bytes;

__attribute__((constructor)) static void read_count_request(void) {
  const char* v = getenv("IO_FAULTS_COUNT");
  if (!v) return;
  const char* colon = strchr(v, ':');
  if (!colon || (size_t)(colon - v) >= sizeof count_marker ||
      strlen(colon + 1) >= sizeof count_file)
    return;
  memcpy(count_marker, v, (size_t)(colon - v));
  count_marker[colon - v] = '\0';
  strcpy(count_file, colon + 1);
}

/* Adds n bytes read from fd, when n > 0 and fd's path has the marker. */
static ssize_t counted(int fd, ssize_t n) {
  if (n > 0 && count_marker[0] && path_of_fd_has(fd, count_marker))
    atomic_fetch_add(&counted_bytes, (long long)n);
  return n;
}

__attribute__((destructor)) static void write_count(void) {
  if (!count_marker[0]) return;
  FILE* f = fopen(count_file, "w");
  if (!f) return;
  fprintf(f, "%lld\n", (long long)atomic_load(&counted_bytes));
  fclose(f);
}

/* ---- End of counting what is read ---- */

ssize_t read(int fd, void* buf, size_t count) {
  const off_t at = lseek(fd, 0, SEEK_CUR);
  resize_at(fd, at);
  if (faulty(fd, at)) {
    errno = EIO;
    return -1;
  }
  return counted(fd, real_read(fd, buf, count));
}

ssize_t pread(int fd, void* buf, size_t count, off_t offset) {
  resize_at(fd, offset);
  if (faulty(fd, offset)) {
    errno = EIO;
    return -1;
  }
  return counted(fd, real_pread(fd, buf, count, offset));
}

ssize_t pread64(int fd, void* buf, size_t count, off_t offset) {
  return pread(fd, buf, count, offset);
}

ssize_t preadv(int fd, const struct iovec* iov, int iovcnt, off_t offset) {
  resize_at(fd, offset);
  if (faulty(fd, offset)) {
    errno = EIO;
    return -1;
  }
  return counted(fd, real_preadv(fd, iov, iovcnt, offset));
}

ssize_t preadv64(int fd, const struct iovec* iov, int iovcnt, off_t offset) {
  return preadv(fd, iov, iovcnt, offset);
}

static int tmpfile_refused(int flags);

static mode_t mode_arg(int flags, va_list ap) {
  return (flags & (O_CREAT | O_TMPFILE)) ? (mode_t)va_arg(ap, int) : 0;
}

static int refused(const char* path) {
  if (!strstr(path, "noaccess")) return 0;
  errno = EACCES;
  return 1;
}

int open(const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  mode_t mode = mode_arg(flags, ap);
  va_end(ap);
  return refused(path) || tmpfile_refused(flags) ? -1 : real_open(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  mode_t mode = mode_arg(flags, ap);
  va_end(ap);
  return refused(path) || tmpfile_refused(flags) ? -1 : real_open(path, flags, mode);
}

int openat(int dirfd, const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  mode_t mode = mode_arg(flags, ap);
  va_end(ap);
  return refused(path) || tmpfile_refused(flags) ? -1 : real_openat(dirfd, path, flags, mode);
}

/* ---- Stopping a file's replacement -------------------------------------
 * What a run that replaces a file (taviksum --update-index) leaves when it
 * dies at a given step:
 *   IO_FAULTS_RAISE="FUNCTION SIGNAL", FUNCTION one of rename, renameat and
 *     linkat: that call raises the signal (by number) first, as a kill
 *     arriving just before it would;
 *   IO_FAULTS_NO_TMPFILE=1: opening with O_TMPFILE fails with EOPNOTSUPP, as
 *     on a file system without it.
 */
#include <signal.h>
#include <stdlib.h>

typedef int (*rename_fn)(const char*, const char*);
typedef int (*renameat_fn)(int, const char*, int, const char*);
typedef int (*linkat_fn)(int, const char*, int, const char*, int);

static void raise_if_chosen(const char* function) {
  const char* chosen = getenv("IO_FAULTS_RAISE");
  if (!chosen) return;
  const size_t n = strlen(function);
  if (strncmp(chosen, function, n) == 0 && chosen[n] == ' ') raise(atoi(chosen + n + 1));
}

static int tmpfile_refused(int flags) {
  const char* no_tmpfile = getenv("IO_FAULTS_NO_TMPFILE");
  if ((flags & O_TMPFILE) != O_TMPFILE || !no_tmpfile || !*no_tmpfile) return 0;
  errno = EOPNOTSUPP;
  return 1;
}

int rename(const char* from, const char* to) {
  raise_if_chosen("rename");
  return ((rename_fn)dlsym(RTLD_NEXT, "rename"))(from, to);
}

int renameat(int from_dir, const char* from, int to_dir, const char* to) {
  raise_if_chosen("renameat");
  return ((renameat_fn)dlsym(RTLD_NEXT, "renameat"))(from_dir, from, to_dir, to);
}

int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) {
  raise_if_chosen("linkat");
  return ((linkat_fn)dlsym(RTLD_NEXT, "linkat"))(from_dir, from, to_dir, to, flags);
}
/* ---- end of: Stopping a file's replacement ---------------------------- */
