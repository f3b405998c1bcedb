#pragma once
// Ownership of the raw system handles that File, RegistryKey and the process functions do not
// cover: a kernel handle (a file opened with exact access and sharing, a process, a token) closed
// with CloseHandle, and a registry key handle closed with RegCloseKey. Both close once, on
// destruction or on close(), and move but do not copy.
#include <windows.h>

#include <utility>

namespace rp {

class UniqueHandle {
 public:
  UniqueHandle() = default;
  // Takes over h; INVALID_HANDLE_VALUE and null both mean "no handle".
  explicit UniqueHandle(HANDLE h) : handle_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
  ~UniqueHandle() { close(); }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) {
      close();
      handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
  }

  explicit operator bool() const { return handle_ != nullptr; }
  HANDLE get() const { return handle_; }
  // Closes now; the result is CloseHandle's (true when there was nothing to close).
  bool close() { return handle_ ? CloseHandle(std::exchange(handle_, nullptr)) != 0 : true; }

 private:
  HANDLE handle_ = nullptr;
};

class UniqueRegistryKey {
 public:
  UniqueRegistryKey() = default;
  explicit UniqueRegistryKey(HKEY key) : key_(key) {}
  ~UniqueRegistryKey() { close(); }
  UniqueRegistryKey(const UniqueRegistryKey&) = delete;
  UniqueRegistryKey& operator=(const UniqueRegistryKey&) = delete;
  UniqueRegistryKey(UniqueRegistryKey&& other) noexcept : key_(std::exchange(other.key_, nullptr)) {}
  UniqueRegistryKey& operator=(UniqueRegistryKey&& other) noexcept {
    if (this != &other) {
      close();
      key_ = std::exchange(other.key_, nullptr);
    }
    return *this;
  }

  // RegOpenKeyExW into this object (closing what it held); the system's result code.
  LSTATUS open(HKEY root, const wchar_t* subkey, REGSAM access) {
    close();
    HKEY key = nullptr;
    const LSTATUS result = RegOpenKeyExW(root, subkey, 0, access, &key);
    if (result == ERROR_SUCCESS) key_ = key;
    return result;
  }

  explicit operator bool() const { return key_ != nullptr; }
  HKEY get() const { return key_; }
  void close() {
    if (key_) RegCloseKey(std::exchange(key_, nullptr));
  }

 private:
  HKEY key_ = nullptr;
};

}  // namespace rp
