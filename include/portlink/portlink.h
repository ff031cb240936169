/* libportlink: both sides of a port link, in plain C, for port hosts and programs written
 * in any language that can call C (C, C++, Python's ctypes or cffi, Rust, Go's cgo, C#).
 *
 * A port link joins one program and one port host, which serves reads and writes of three
 * 8-bit registers at 0x378, 0x379 and 0x37A. Every access is one strict turn: the program
 * fills the link's record and wakes the host; the host serves it, answers, and waits for
 * the next. The library takes the turns as port-bench and port-host take them, on the same
 * named objects (docs/linux-objects.md, docs/windows-objects.md), with the waits that spin
 * briefly before they sleep: an access costs a fraction of a microsecond, where a host that
 * only sleeps pays a wake-up for each.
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
 * of what failed: the PORTLINK_ codes below, or any other code a kernel-object call
 * gave. portlink_message names each. No C++ exception leaves the library. One thread uses
 * a handle at a time; only portlink_host_request_stop may come from anywhere.
 */
#ifndef PORTLINK_PORTLINK_H
#define PORTLINK_PORTLINK_H

#include <stdint.h>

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
/* A null handle, or an object's name held by an object of another kind. */
#define PORTLINK_ERROR_INVALID_HANDLE 6u
#define PORTLINK_ERROR_NOT_ENOUGH_MEMORY 8u
/* A null pointer, unknown flags, or an address outside 0x378-0x37A. */
#define PORTLINK_ERROR_INVALID_PARAMETER 87u
/* The port host that answered, and had claimed its role, is gone. */
#define PORTLINK_ERROR_BROKEN_PIPE 109u
/* Another process has claimed this role on the link: one host and one program per link. */
#define PORTLINK_ERROR_BUSY 170u
/* Nothing arrived within the time-out. */
#define PORTLINK_WAIT_TIMEOUT 258u
/* portlink_host_request_stop was called. */
#define PORTLINK_ERROR_CANCELLED 1223u
/* What cannot be told apart from a fault of the library. */
#define PORTLINK_ERROR_INTERNAL 1359u
/* An answer with no access waiting for one, or a wait with one still unanswered. */
#define PORTLINK_ERROR_INVALID_STATE 5023u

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
 * a copy of it, in the compiler's natural layout). */
typedef struct portlink_access {
  uint8_t direction;   /* PORTLINK_WRITE or PORTLINK_READ */
  uint8_t port_index;  /* 0, 1, 2 for 0x378, 0x379, 0x37A */
  uint8_t write_value; /* a write's value */
  uint8_t read_value;  /* a read's answer: the host sets it before it answers */
  int64_t span;        /* the program's span; its meaning is the host's */
} portlink_access;

/* ---- The host's side ---- */

typedef struct portlink_host portlink_host;

/* Waits sleep at once instead of spinning briefly first: for a host that shares its CPU
 * with the program, or must cost nothing while idle. Only the Linux build's waits spin. */
#define PORTLINK_HOST_SLEEP_ONLY 1u

/* Claims the host's role on the link under `prefix` (PORTLINK_ERROR_BUSY when another
 * host has it; nothing of that host's link is touched) and opens or creates the link's
 * objects. The claim lasts until portlink_host_close, or the process's end however it
 * ends. */
PORTLINK_API portlink_result portlink_host_open(const char* prefix, uint32_t flags,
                                                portlink_host** host);

/* Waits up to `timeout_ms` (PORTLINK_INFINITE: for ever) for the program's next access
 * and copies it to *access. PORTLINK_WAIT_TIMEOUT when none came, PORTLINK_ERROR_CANCELLED
 * once a stop was requested. The program waits until the access is answered. */
PORTLINK_API portlink_result portlink_host_wait(portlink_host* host, uint32_t timeout_ms,
                                                portlink_access* access);

/* Ends the turn: for a read, the program receives access->read_value. */
PORTLINK_API portlink_result portlink_host_answer(portlink_host* host,
                                                  const portlink_access* access);

/* Both in one call, for languages where a call costs more than a turn: answers the access
 * in *access when one is waiting for its answer, then waits for the next into *access. */
PORTLINK_API portlink_result portlink_host_answer_and_wait(portlink_host* host,
                                                           portlink_access* access,
                                                           uint32_t timeout_ms);

/* Makes the host's wait end with PORTLINK_ERROR_CANCELLED, now and from then on. Safe in
 * a signal handler and from any thread while the handle is open. The stop has a wake-up of
 * its own and never takes the program's: an access already waiting when the stop comes is
 * handed out first (answer it; the next wait ends), and one that comes after it stays for
 * the next host of the link. */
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
 * Each access then waits up to `answer_timeout_ms` for the host. A host that claimed its
 * role (seen when the link was opened or while an access waited, or known from its having
 * taken the access) and whose role then stays unclaimed for a second is gone: the access
 * fails with PORTLINK_ERROR_BROKEN_PIPE about one to two seconds after the host's end. A
 * next host that claims within that second takes over instead. */
PORTLINK_API portlink_result portlink_program_open(const char* prefix, uint32_t answer_timeout_ms,
                                                   portlink_program** program);

/* One turn each. */
PORTLINK_API portlink_result portlink_program_write(portlink_program* program, uint16_t address,
                                                    uint8_t value);
PORTLINK_API portlink_result portlink_program_read(portlink_program* program, uint16_t address,
                                                   uint8_t* value);

/* Lets go of the link and the claim; a null handle is ignored. */
PORTLINK_API void portlink_program_close(portlink_program* program);

/* ---- Both ---- */

/* A short English text for a result; never null, never to be freed. */
PORTLINK_API const char* portlink_message(portlink_result result);

/* The library's version, "major.minor.patch". */
PORTLINK_API const char* portlink_version(void);

#ifdef __cplusplus
}
#endif

#endif /* PORTLINK_PORTLINK_H */
