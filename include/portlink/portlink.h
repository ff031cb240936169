/* libportlink: both sides of a port link, in plain C, for port hosts and programs written
 * in any language that can call C (C, C++, Python's ctypes or cffi, Rust, Go's cgo, C#).
 *
 * A port link joins one program and one port host, which serves reads and writes of three
 * 8-bit registers at 0x378, 0x379 and 0x37A. Every access is one strict turn: the program
 * fills the link's record and wakes the host; the host serves it, answers, and waits for
 * the next. The library takes the turns as port-bench and port-host take them, on the same
 * named objects (docs/linux-objects.md, docs/windows-objects.md), with waits that spin
 * while the other side says it is awake on another CPU: an access then costs a fraction of
 * a microsecond, where a host that only sleeps pays a wake-up for each.
 *
 * A host:
 *
 *     portlink_host* host;
 *     portlink_access access;
 *     portlink_result result;
 *     if (portlink_host_open("Port1", 0, &host) != PORTLINK_OK) ...;
 *     for (;;) {
 *       result = portlink_host_wait(host, 1000, &access);
 *       if (result == PORTLINK_WAIT_TIMEOUT) continue;   (nothing came in a second)
 *       if (result != PORTLINK_OK) break;    (PORTLINK_ERROR_CANCELLED: asked to stop)
 *       if (access.direction == PORTLINK_READ) access.read_value = ...;
 *       portlink_host_answer(host, &access);
 *     }
 *     portlink_host_close(host);
 *
 * Every function that can fail returns PORTLINK_OK (0) or the system's last-error code
 * of what failed; each function lists those it returns. Opening the link can also meet
 * the kernel-object calls' own codes, which depend on the system (on Linux: 2, 3, 4, 5, 6,
 * 8, 123 and 1392, below); portlink_message names each. No C++ exception leaves the
 * library. One thread uses a handle at a time; only portlink_host_request_stop may come
 * from anywhere while the handle is open.
 *
 * Handles: an open function sets its out-parameter to the new handle on success and to
 * NULL on any failure (when the out-parameter itself is not NULL). After its close a
 * handle is gone: passing it again to any function, its close included, is undefined, as
 * a pointer passed to free() is. Closing NULL does nothing.
 *
 * Claims: a role (host or program) on a link is claimed by the handle that opened it, not
 * by the process: a second open of the same role in the same process is refused with
 * PORTLINK_ERROR_BUSY as one in another process is.
 *
 * Signals: the library installs no signal handler and needs none. A process that ends,
 * however it ends, lets go of its claims and objects; a host that wants to stop in order
 * calls portlink_host_request_stop from its own handler.
 *
 * Compatibility: the interface keeps its names, types and behaviour for every 1.x: a
 * program built against 1.y runs with any 1.z, z >= y, and the shared library's names
 * carry the version they came with (PORTLINK_1, PORTLINK_1.2). PORTLINK_VERSION_NUMBER
 * is the header's version; portlink_version_number() is the library's, to compare.
 */
#ifndef PORTLINK_PORTLINK_H
#define PORTLINK_PORTLINK_H

#include <stdint.h>

/* This header's version; the build takes its version from here. */
#define PORTLINK_VERSION_MAJOR 1
#define PORTLINK_VERSION_MINOR 2
#define PORTLINK_VERSION_PATCH 0
/* major * 10000 + minor * 100 + patch: 10200 for 1.2.0. */
#define PORTLINK_VERSION_NUMBER \
  (PORTLINK_VERSION_MAJOR * 10000 + PORTLINK_VERSION_MINOR * 100 + PORTLINK_VERSION_PATCH)

#if defined(_WIN32) && !defined(PORTLINK_STATIC)
#ifdef PORTLINK_BUILDING
#define PORTLINK_API __declspec(dllexport)
#else
#define PORTLINK_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define PORTLINK_API __attribute__((visibility("default")))
#else
#define PORTLINK_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t portlink_result;

#define PORTLINK_OK 0u
/* The system's codes, as the Linux build gives them when the link is opened; on Windows
 * the system's own calls give theirs. */
/* An object of the link vanished while it was opened (try again). */
#define PORTLINK_ERROR_FILE_NOT_FOUND 2u
/* The objects' folder is missing (Linux: /dev/shm). */
#define PORTLINK_ERROR_PATH_NOT_FOUND 3u
#define PORTLINK_ERROR_TOO_MANY_OPEN_FILES 4u
/* An object of the link belongs to another user or can be touched by others, or what
 * stands at its name is no regular file (a directory, say). */
#define PORTLINK_ERROR_ACCESS_DENIED 5u
/* A null handle, or an object's name held by an object of another kind (an event where
 * the region is opened, say). */
#define PORTLINK_ERROR_INVALID_HANDLE 6u
/* No memory, or no space left for the link's files (Linux: /dev/shm is full). */
#define PORTLINK_ERROR_NOT_ENOUGH_MEMORY 8u
/* A wait or wake-up failed in the system, or (when the link is opened) the objects' files
 * cannot be made (Linux: /dev/shm is read-only). */
#define PORTLINK_ERROR_GEN_FAILURE 31u
/* An object of the link has been held locked by another process for seconds, as only its
 * creator does for a moment (Linux). */
#define PORTLINK_ERROR_SHARING_VIOLATION 32u
/* A null pointer, unknown flags, a time-out of 0 where one is not allowed, or an address
 * outside 0x378-0x37A. */
#define PORTLINK_ERROR_INVALID_PARAMETER 87u
/* The port host that answered, and had claimed its role, is gone. */
#define PORTLINK_ERROR_BROKEN_PIPE 109u
/* The prefix makes an object name the system does not take (too long; on Linux a '/'). */
#define PORTLINK_ERROR_INVALID_NAME 123u
/* This role on the link is claimed by another handle, of this process or another: one
 * host and one program per link. */
#define PORTLINK_ERROR_BUSY 170u
/* Nothing arrived within the time-out. */
#define PORTLINK_WAIT_TIMEOUT 258u
/* portlink_host_request_stop was called. */
#define PORTLINK_ERROR_CANCELLED 1223u
/* What cannot be told apart from a fault of the library. */
#define PORTLINK_ERROR_INTERNAL 1359u
/* An object's file is damaged or not one of the link's, or an event's state is (its
 * signalled word neither 0 nor 1) (Linux). */
#define PORTLINK_ERROR_FILE_CORRUPT 1392u
/* An answer with no access waiting for one, or a wait with one still unanswered. */
#define PORTLINK_ERROR_INVALID_STATE 5023u

/* The prefix names the link: its objects are named prefix + "SMPort_v1_1_" + a suffix.
 * It is 1 to PORTLINK_MAX_PREFIX bytes: an empty one is refused with
 * PORTLINK_ERROR_INVALID_PARAMETER, a longer one with PORTLINK_ERROR_INVALID_NAME, on
 * every system. Letters, digits, '_', '-' and '.' work everywhere; on Linux any byte but
 * '/' does (PORTLINK_ERROR_INVALID_NAME); on Windows a '\\' is the system's (a leading
 * "Global\\" or "Local\\"). */
#define PORTLINK_MAX_PREFIX 223u
#define PORTLINK_DEFAULT_PREFIX "Port1"
#define PORTLINK_DATA_PORT 0x378u
#define PORTLINK_STATUS_PORT 0x379u
#define PORTLINK_CONTROL_PORT 0x37Au
#define PORTLINK_READ 0u
#define PORTLINK_WRITE 1u
/* How long an access waits for the host's answer unless told otherwise (about 11.6 days:
 * a program started before its host waits for it). */
#define PORTLINK_DEFAULT_ANSWER_TIMEOUT_MS 1000000000u
#define PORTLINK_INFINITE 0xFFFFFFFFu

/* One access: the fields of the link's record (which itself is 12 packed bytes; this is
 * a copy of it, in the compiler's natural layout). The caller owns it.
 *
 * Its layout is fixed for every 1.x: 16 bytes, the fields at offsets 0, 1, 2, 3, 8. The
 * bytes at 4 to 7 are `reserved`: the library sets them to 0 and does not read them; a
 * later 1.x gives them a meaning only to a host that asks for it with a new flag to
 * portlink_host_open, so a host built against an older header never meets one. What does
 * not fit comes as new functions with a record of their own; these stay. */
typedef struct portlink_access {
  uint8_t direction;   /* PORTLINK_WRITE or PORTLINK_READ */
  uint8_t port_index;  /* 0, 1, 2 for 0x378, 0x379, 0x37A */
  uint8_t write_value; /* a write's value */
  uint8_t read_value;  /* a read's answer: the host sets it before it answers */
  uint8_t reserved[4]; /* 0; see above */
  int64_t span;        /* the program's span; its meaning is the host's */
} portlink_access;

/* ---- The host's side ---- */

typedef struct portlink_host portlink_host;

/* Waits sleep at once instead of spinning while the program is awake on another CPU, and
 * the host says nothing of itself: a host that only sleeps, as one written from the
 * events' protocol alone. Only the Linux build's waits spin. */
#define PORTLINK_HOST_SLEEP_ONLY 1u

/* Claims the host's role on the link under `prefix` and opens or creates the link's
 * objects. `flags` is 0 or PORTLINK_HOST_SLEEP_ONLY. The claim lasts until
 * portlink_host_close, or the process's end however it ends.
 * Returns PORTLINK_OK; PORTLINK_ERROR_INVALID_PARAMETER for a null `host`, a null or
 * empty `prefix` or an unknown flag; PORTLINK_ERROR_BUSY when another handle has the host's role
 * (nothing of its link is touched); PORTLINK_ERROR_INVALID_NAME for a prefix the system does not
 * take; or a code of the objects' opening (2, 3, 4, 5, 6, 8, 31, 32, 1392 on Linux). */
PORTLINK_API portlink_result portlink_host_open(const char* prefix, uint32_t flags,
                                                portlink_host** host);

/* Waits up to `timeout_ms` (0: only looks; PORTLINK_INFINITE: for ever) for the program's
 * next access and copies it to *access. The program waits until the access is answered.
 * Returns PORTLINK_OK with *access filled; PORTLINK_WAIT_TIMEOUT when none came and
 * PORTLINK_ERROR_CANCELLED once a stop was requested, both with *access as it was;
 * PORTLINK_ERROR_INVALID_STATE while an access handed out is not answered;
 * PORTLINK_ERROR_INVALID_HANDLE for a null `host`; PORTLINK_ERROR_INVALID_PARAMETER for a
 * null `access`; PORTLINK_ERROR_GEN_FAILURE when the system's wait failed;
 * PORTLINK_ERROR_FILE_CORRUPT when an event of the link is damaged. */
PORTLINK_API portlink_result portlink_host_wait(portlink_host* host, uint32_t timeout_ms,
                                                portlink_access* access);

/* Ends the turn: for a read, the program receives access->read_value (for a write the
 * value is not used). Only `read_value` of *access is read.
 * Returns PORTLINK_OK; PORTLINK_ERROR_INVALID_STATE when no access is waiting for its
 * answer; PORTLINK_ERROR_INVALID_HANDLE for a null `host`;
 * PORTLINK_ERROR_INVALID_PARAMETER for a null `access`; PORTLINK_ERROR_GEN_FAILURE when
 * the program could not be woken. */
PORTLINK_API portlink_result portlink_host_answer(portlink_host* host,
                                                  const portlink_access* access);

/* Both in one call, for languages where a call costs more than a turn: answers the access
 * in *access when one is waiting for its answer, then waits for the next into *access.
 * Returns what portlink_host_answer and then portlink_host_wait return (the first that
 * is not PORTLINK_OK), but never PORTLINK_ERROR_INVALID_STATE. */
PORTLINK_API portlink_result portlink_host_answer_and_wait(portlink_host* host,
                                                           portlink_access* access,
                                                           uint32_t timeout_ms);

/* Makes the host's wait end with PORTLINK_ERROR_CANCELLED, now and from then on. Safe in
 * a signal handler and from any thread while the handle is open, but not once its close
 * has begun: remove the handler (or make it look at a flag that the close clears first)
 * before closing. The stop has a wake-up of its own and never takes the program's: an
 * access already waiting when the stop comes is handed out first (answer it; the next
 * wait ends), and one that comes after it stays for the next host of the link. A null
 * handle is ignored. */
PORTLINK_API void portlink_host_request_stop(portlink_host* host);

/* Lets go of the link and the claim; a null handle is ignored. An access handed out and
 * not answered is handed on: the next host of the link serves it. */
PORTLINK_API void portlink_host_close(portlink_host* host);

/* ---- The program's side ---- */

typedef struct portlink_program portlink_program;

/* Claims the program's role on the link under `prefix` (PORTLINK_ERROR_BUSY when another
 * program has it) and opens or creates the link's objects. A program that had the link
 * before and was killed in the middle of an access leaves it settled first: an access no
 * host took is withdrawn, one a host is serving is waited for (at most
 * `answer_timeout_ms`, and only while that host lives), and its answer is never taken for
 * this program's. That holds for hosts that mark their turns, as libportlink's and
 * port-host do (docs/linux-objects.md, "The turn word"); a host that does not may hand the
 * first access the answer to the killed program's.
 * Each access then waits up to `answer_timeout_ms` (1 to PORTLINK_INFINITE; 0 is refused,
 * since no access could succeed) for the host; PORTLINK_DEFAULT_ANSWER_TIMEOUT_MS is
 * port-bench's. A host that claimed its role (seen when the link was opened or while an
 * access waited, or known from its having taken the access) and whose role then stays
 * unclaimed for a second is gone: the access fails with PORTLINK_ERROR_BROKEN_PIPE one to
 * one and a half seconds after the host's end, from the first access on. A next host that
 * claims within that second takes over instead. A host that never claims is waited for
 * as long as the time-out says.
 * Returns PORTLINK_OK; PORTLINK_ERROR_INVALID_PARAMETER for a null `program`, a null or
 * empty `prefix` or a time-out of 0; PORTLINK_ERROR_BUSY when another handle has the program's
 * role; PORTLINK_ERROR_INVALID_NAME for a prefix the system does not take; or a code of the
 * objects' opening (2, 3, 4, 5, 6, 8, 31, 32, 1392 on Linux). */
PORTLINK_API portlink_result portlink_program_open(const char* prefix, uint32_t answer_timeout_ms,
                                                   portlink_program** program);

/* One turn each, at `address` 0x378, 0x379 or 0x37A. A read stores the host's answer in
 * *value, and leaves it as it was on any failure.
 * Returns PORTLINK_OK; PORTLINK_WAIT_TIMEOUT when the host did not answer within the
 * time-out (the access may still be served later; the next access does not take its
 * answer: while the host still serves it, the next access fails with this code too, and
 * is not made); PORTLINK_ERROR_BROKEN_PIPE when the host is gone (above);
 * PORTLINK_ERROR_INVALID_HANDLE for a null `program`; PORTLINK_ERROR_INVALID_PARAMETER for
 * another address or a null `value`; PORTLINK_ERROR_GEN_FAILURE when the system's wake-up
 * or wait failed; PORTLINK_ERROR_FILE_CORRUPT when an event of the link is damaged. */
PORTLINK_API portlink_result portlink_program_write(portlink_program* program, uint16_t address,
                                                    uint8_t value);
PORTLINK_API portlink_result portlink_program_read(portlink_program* program, uint16_t address,
                                                   uint8_t* value);

/* Lets go of the link and the claim; a null handle is ignored. */
PORTLINK_API void portlink_program_close(portlink_program* program);

/* ---- Both ---- */

/* A short English text for a result; never null, never to be freed. */
PORTLINK_API const char* portlink_message(portlink_result result);

/* The library's version, "major.minor.patch"; never to be freed. */
PORTLINK_API const char* portlink_version(void);

/* The library's version as PORTLINK_VERSION_NUMBER gives the header's (since 1.2): a
 * program can refuse a library older than the header it was built with. */
PORTLINK_API uint32_t portlink_version_number(void);

#ifdef __cplusplus
}
#endif

#endif /* PORTLINK_PORTLINK_H */
