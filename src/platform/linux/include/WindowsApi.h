// The kernel-object calls of the port link, for Linux.
//
// This is a subset of what the Windows calls of the same names offer, and that is
// intentional: named auto-reset (and manual-reset) events, named paging-file-backed
// mappings, console control handlers, and the last-error code, for processes of one
// user, and unnamed events of one process. Left out: other unnamed
// objects, handle inheritance, security descriptors (every object is owner-only),
// file-backed mappings, views at an offset, and the "Global\" / "Local\" namespaces.
// A view does not keep its object alive: unmap views before closing the mapping handle.
// How the objects are laid out under /dev/shm is written down in docs/linux-objects.md.
#pragma once

#include <cstdint>

namespace portlink {

using BOOL = int;
using DWORD = std::uint32_t;
using SIZE_T = std::size_t;
using LPVOID = void*;
using LPCVOID = const void*;
using LPCSTR = const char*;
// A handle names a slot of this process's handle table (HandleTable.h), never an object's
// address: an opaque type that nothing can dereference.
struct OpaqueHandle;
using HANDLE = OpaqueHandle*;

struct SECURITY_ATTRIBUTES;
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

#define WINAPI
using PHANDLER_ROUTINE = BOOL (*)(DWORD controlType);

inline constexpr BOOL FALSE = 0;
inline constexpr BOOL TRUE = 1;
inline const HANDLE INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(~std::uintptr_t{0});

inline constexpr DWORD INFINITE = 0xFFFFFFFF;
inline constexpr DWORD WAIT_OBJECT_0 = 0x00000000;
inline constexpr DWORD WAIT_TIMEOUT = 0x00000102;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
inline constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;

inline constexpr DWORD SYNCHRONIZE = 0x00100000;
inline constexpr DWORD EVENT_MODIFY_STATE = 0x0002;
inline constexpr DWORD EVENT_ALL_ACCESS = 0x001F0003;

inline constexpr DWORD PAGE_READWRITE = 0x04;
inline constexpr DWORD FILE_MAP_WRITE = 0x0002;
inline constexpr DWORD FILE_MAP_READ = 0x0004;
inline constexpr DWORD FILE_MAP_ALL_ACCESS = 0x000F001F;

inline constexpr DWORD CTRL_C_EVENT = 0;
inline constexpr DWORD CTRL_BREAK_EVENT = 1;
inline constexpr DWORD CTRL_CLOSE_EVENT = 2;
inline constexpr DWORD CTRL_LOGOFF_EVENT = 5;
inline constexpr DWORD CTRL_SHUTDOWN_EVENT = 6;

inline constexpr DWORD ERROR_SUCCESS = 0;
inline constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
inline constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
inline constexpr DWORD ERROR_TOO_MANY_OPEN_FILES = 4;
inline constexpr DWORD ERROR_ACCESS_DENIED = 5;
inline constexpr DWORD ERROR_INVALID_HANDLE = 6;
inline constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr DWORD ERROR_GEN_FAILURE = 31;
inline constexpr DWORD ERROR_INVALID_PARAMETER = 87;
inline constexpr DWORD ERROR_BROKEN_PIPE = 109;
inline constexpr DWORD ERROR_INVALID_NAME = 123;
inline constexpr DWORD ERROR_BAD_PATHNAME = 161;
inline constexpr DWORD ERROR_BUSY = 170;
inline constexpr DWORD ERROR_ALREADY_EXISTS = 183;
inline constexpr DWORD ERROR_INVALID_ADDRESS = 487;
inline constexpr DWORD ERROR_CANCELLED = 1223;
inline constexpr DWORD ERROR_FILE_CORRUPT = 1392;
inline constexpr DWORD ERROR_INVALID_STATE = 5023;

DWORD GetLastError();
void SetLastError(DWORD error);

// Events. CreateEventA opens an existing event of that name (last error
// ERROR_ALREADY_EXISTS), which keeps the mode its creator gave it; without a name it
// makes an event of this process's own.
HANDLE CreateEventA(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState,
                    LPCSTR name);
HANDLE OpenEventA(DWORD desiredAccess, BOOL inheritHandle, LPCSTR name);
BOOL SetEvent(HANDLE event);
DWORD WaitForSingleObject(HANDLE event, DWORD milliseconds);
// Waits until one of `count` events is signalled and takes that one: WAIT_OBJECT_0 plus
// the lowest index among those signalled. waitAll TRUE is left out
// (ERROR_INVALID_PARAMETER).
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds);

// Mappings backed by memory only (file must be INVALID_HANDLE_VALUE). An existing
// mapping of that name is opened with its own size (last error ERROR_ALREADY_EXISTS).
HANDLE CreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES attributes, DWORD protect,
                          DWORD maximumSizeHigh, DWORD maximumSizeLow, LPCSTR name);
LPVOID MapViewOfFile(HANDLE mapping, DWORD desiredAccess, DWORD offsetHigh, DWORD offsetLow,
                     SIZE_T bytesToMap);
BOOL UnmapViewOfFile(LPCVOID baseAddress);

BOOL CloseHandle(HANDLE object);

// Console control: SIGINT, SIGHUP and SIGTERM stand for Ctrl+C, the console closing and
// the system shutting down. The routines run in the signal handler, so they must be
// async-signal-safe; the newest runs first, and the first that returns TRUE has handled
// the event. When none does, the process ends as a Windows process ends: it lets go of
// the objects it holds, then dies of the signal. SetConsoleCtrlHandler(nullptr, FALSE)
// asks for that ending without any routine; (nullptr, TRUE), ignoring Ctrl+C, is left
// out (ERROR_INVALID_PARAMETER). Unlike Windows, a handled close or shutdown event does
// not end the process: the program ends itself. A signal that the process started with
// ignored stays ignored.
BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE routine, BOOL add);

}  // namespace portlink
