#include "IPCThrd.h"

#include "Exception.h"

THandledObject::~THandledObject() {
  if (handle_ != nullptr) CloseHandle(handle_);
}

TSharedMem::TSharedMem(const std::string& name, std::int32_t size) : name_(name), size_(size) {
  // Opens the region when it exists (the peer came first) and creates it otherwise.
  handle_ = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                               static_cast<DWORD>(size), name.c_str());
  if (handle_ != nullptr) {
    fileView_ = MapViewOfFile(handle_, FILE_MAP_WRITE, 0, 0, static_cast<SIZE_T>(size));
  }
  if (fileView_ == nullptr) {
    // Leaving here runs ~THandledObject, which closes a mapping handle already obtained.
    RaiseError("Error creating shared memory " + name + " (" +
               std::to_string(static_cast<std::int32_t>(GetLastError())) + ")");
  }
}

TSharedMem::~TSharedMem() {
  if (fileView_ != nullptr) UnmapViewOfFile(fileView_);
}

void RaiseError(const std::string& message) { throw Exception(message); }
