// The raw file routines on Windows: binary handles of the system's own, so that no byte is
// translated, and the system's error codes in the errors.

#include <windows.h>

#include <algorithm>
#include <limits>
#include <string>

#include "platform/SystemError.h"
#include "slots/RawFile.h"

namespace {

// The largest transfer of one ReadFile or WriteFile call.
constexpr std::size_t kChunk = std::numeric_limits<DWORD>::max();

std::string ErrorText(std::uint32_t code) {
  std::string text = platform::SystemErrorText(code);
  return text.empty() ? "I/O error " + std::to_string(code) : text;
}

[[noreturn]] void ThrowError(DWORD code, const std::string& path = {}) {
  throw EInOutError(code, ErrorText(code), path);
}

// Paths come in UTF-8; the wide calls take every name the file system can hold, where the
// ANSI calls would fail on a folder named in another code page.
bool WidePath(const std::string& path, std::wstring& wide) {
  wide.clear();
  if (path.empty()) {
    return true;
  }
  const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(),
                                         static_cast<int>(path.size()), nullptr, 0);
  if (length <= 0) {
    return false;
  }
  wide.resize(static_cast<std::size_t>(length));
  return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(),
                             static_cast<int>(path.size()), wide.data(), length) == length;
}

// Kernel handles are meaningful in their low 32 bits, which lets the int field hold one.
HANDLE Handle(int handle) {
  return LongToHandle(handle);
}

}  // namespace

TRawFile::TRawFile(const std::string& path, TMode mode) {
  std::wstring wide;
  if (path.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()) ||
      !WidePath(path, wide)) {
    ThrowError(ERROR_NO_UNICODE_TRANSLATION, path);
  }
  const bool read = mode == TMode::Read;
  const HANDLE handle =
      CreateFileW(wide.c_str(), read ? GENERIC_READ : GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                  read ? OPEN_EXISTING : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    ThrowError(GetLastError(), path);
  }
  FHandle = HandleToLong(handle);
}

TRawFile::~TRawFile() {
  if (FHandle != -1) {
    CloseHandle(Handle(FHandle));
  }
}

std::int64_t TRawFile::Size() const {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(Handle(FHandle), &size)) {
    ThrowError(GetLastError());
  }
  return size.QuadPart;
}

std::size_t TRawFile::Read(std::uint8_t* buffer, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    DWORD got = 0;
    const auto part = static_cast<DWORD>(std::min(count - done, kChunk));
    if (!ReadFile(Handle(FHandle), buffer + done, part, &got, nullptr)) {
      ThrowError(GetLastError());
    }
    if (got == 0) {
      break;
    }
    done += got;
  }
  return done;
}

void TRawFile::Write(const std::uint8_t* buffer, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    DWORD put = 0;
    const auto part = static_cast<DWORD>(std::min(count - done, kChunk));
    if (!WriteFile(Handle(FHandle), buffer + done, part, &put, nullptr)) {
      ThrowError(GetLastError());
    }
    if (put == 0) {
      // No progress and no error code: a device that takes nothing would loop forever.
      ThrowError(ERROR_WRITE_FAULT);
    }
    done += put;
  }
}

void TRawFile::Close() {
  if (FHandle == -1) {
    // -1 is also the handle of the process itself, which closing would silently accept.
    ThrowError(ERROR_INVALID_HANDLE);
  }
  const int handle = FHandle;
  FHandle = -1;
  // The handle is gone even when closing fails, so it is never closed twice.
  if (!CloseHandle(Handle(handle))) {
    ThrowError(GetLastError());
  }
}

namespace {

// Writes all count bytes to an open handle.
void WriteAll(HANDLE handle, const std::uint8_t* buffer, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    DWORD put = 0;
    const auto part = static_cast<DWORD>(std::min(count - done, kChunk));
    if (!WriteFile(handle, buffer + done, part, &put, nullptr)) {
      ThrowError(GetLastError());
    }
    if (put == 0) {
      ThrowError(ERROR_WRITE_FAULT);
    }
    done += put;
  }
}

[[noreturn]] void ThrowCreateError(DWORD code, const std::string& path) {
  throw EFileCreateError(code, ErrorText(code) + ": \"" + path + "\"");
}

// The temporary file beside the target; removed unless it has taken the target's place.
class TTempFile {
 public:
  // target names the file in the error, since that is the file the user chose.
  TTempFile(const std::wstring& folder, const std::string& target) {
    static LONG counter = 0;
    DWORD error = ERROR_FILE_EXISTS;
    for (int attempt = 0; attempt < 100 && FHandle == INVALID_HANDLE_VALUE; ++attempt) {
      FPath = folder + L".tonvale-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
              std::to_wstring(InterlockedIncrement(&counter)) + L".tmp";
      FHandle = CreateFileW(FPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
      error = GetLastError();
      if (FHandle == INVALID_HANDLE_VALUE && error != ERROR_FILE_EXISTS &&
          error != ERROR_ALREADY_EXISTS) {
        break;
      }
    }
    if (FHandle == INVALID_HANDLE_VALUE) {
      ThrowCreateError(error, target);
    }
  }
  ~TTempFile() {
    if (FHandle != INVALID_HANDLE_VALUE) {
      CloseHandle(FHandle);
    }
    if (!FPlaced) {
      DeleteFileW(FPath.c_str());
    }
  }
  TTempFile(const TTempFile&) = delete;
  TTempFile& operator=(const TTempFile&) = delete;

  HANDLE Handle() const { return FHandle; }

  void Close() {
    const HANDLE handle = FHandle;
    FHandle = INVALID_HANDLE_VALUE;
    if (!CloseHandle(handle)) {
      ThrowError(GetLastError());
    }
  }

  void PutInPlaceOf(const std::wstring& target, const std::string& path) {
    if (!MoveFileExW(FPath.c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      ThrowError(GetLastError(), path);
    }
    FPlaced = true;
  }

 private:
  std::wstring FPath;
  HANDLE FHandle = INVALID_HANDLE_VALUE;
  bool FPlaced = false;
};

// The folder part of a path, with its separator; empty for a bare file name.
std::wstring FolderOf(const std::wstring& path) {
  const std::size_t separator = path.find_last_of(L"\\/:");
  return separator == std::wstring::npos ? std::wstring{} : path.substr(0, separator + 1);
}

}  // namespace

void WriteFileReplacing(const std::string& path, const std::uint8_t* data, std::size_t count,
                        TSaveTarget target) {
  std::wstring wide;
  if (path.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()) ||
      !WidePath(path, wide)) {
    ThrowCreateError(ERROR_NO_UNICODE_TRANSLATION, path);
  }
  // Opening the target for writing, without changing it, tells whether it may be written at
  // all (a read-only file or a folder may not), as creating it in place would.
  const HANDLE probe = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (probe != INVALID_HANDLE_VALUE) {
    if (GetFileType(probe) != FILE_TYPE_DISK && target == TSaveTarget::RegularOnly) {
      CloseHandle(probe);
      ThrowCreateError(ERROR_INVALID_NAME, path);
    }
    if (GetFileType(probe) != FILE_TYPE_DISK) {
      // A device has no content of its own to keep: it takes the bytes where it is.
      try {
        WriteAll(probe, data, count);
      } catch (const EInOutError&) {
        CloseHandle(probe);
        throw;
      }
      if (!CloseHandle(probe)) {
        ThrowError(GetLastError());
      }
      return;
    }
    CloseHandle(probe);
  } else if (const DWORD error = GetLastError(); error != ERROR_FILE_NOT_FOUND) {
    ThrowCreateError(error, path);
  }

  TTempFile temp(FolderOf(wide), path);
  WriteAll(temp.Handle(), data, count);
  if (!FlushFileBuffers(temp.Handle())) {
    ThrowError(GetLastError(), path);
  }
  temp.Close();
  temp.PutInPlaceOf(wide, path);
}
