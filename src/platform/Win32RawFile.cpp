// The raw file routines on Windows: binary handles of the system's own, so that no byte is
// translated, and the system's error codes in the errors.

#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "platform/InOutError.h"
#include "platform/RawFile.h"
#include "platform/Win32Text.h"

namespace {

// The largest transfer of one ReadFile or WriteFile call.
constexpr std::size_t kChunk = std::numeric_limits<DWORD>::max();

// Paths come in UTF-8; the wide calls take every name the file system can hold, where the
// ANSI calls would fail on a folder named in another code page.
template <typename TError = EInOutError>
std::wstring WidePath(const std::string& path) {
  std::optional<std::wstring> wide = platform::ExactWide(path);
  if (!wide) {
    ThrowInOutError<TError>(ERROR_NO_UNICODE_TRANSLATION, path);
  }
  return std::move(*wide);
}

// Writes all count bytes to an open handle.
void WriteAll(HANDLE handle, const std::uint8_t* buffer, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    DWORD put = 0;
    const auto part = static_cast<DWORD>(std::min(count - done, kChunk));
    if (!WriteFile(handle, buffer + done, part, &put, nullptr)) {
      ThrowInOutError(GetLastError());
    }
    if (put == 0) {
      // No progress and no error code: a device that takes nothing would loop forever.
      ThrowInOutError(ERROR_WRITE_FAULT);
    }
    done += put;
  }
}

}  // namespace

std::size_t ReadStandardInput(std::uint8_t* buffer, std::size_t count) {
  // The handle behind the C runtime's standard input, as the console's own output finds its.
  const auto input = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stdin)));
  if (input == INVALID_HANDLE_VALUE || input == nullptr) {
    ThrowInOutError(ERROR_INVALID_HANDLE);
  }
  std::size_t done = 0;
  while (done < count) {
    DWORD got = 0;
    const auto part = static_cast<DWORD>(std::min(count - done, kChunk));
    if (!ReadFile(input, buffer + done, part, &got, nullptr)) {
      // The writer of a pipe has closed it: the input has ended.
      if (GetLastError() == ERROR_BROKEN_PIPE) {
        break;
      }
      ThrowInOutError(GetLastError());
    }
    if (got == 0) {
      break;
    }
    done += got;
  }
  return done;
}

TRawFile::TRawFile(const std::string& path, TMode mode) {
  const std::wstring wide = WidePath(path);
  const bool read = mode == TMode::Read;
  const HANDLE handle =
      CreateFileW(wide.c_str(), read ? GENERIC_READ : GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                  read ? OPEN_EXISTING : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    ThrowInOutError(GetLastError(), path);
  }
  FHandle = handle;
}

TRawFile::~TRawFile() {
  if (FHandle != platform::kNoNativeHandle) {
    CloseHandle(FHandle);
  }
}

std::int64_t TRawFile::Size() const {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(FHandle, &size)) {
    ThrowInOutError(GetLastError());
  }
  return size.QuadPart;
}

std::size_t TRawFile::Read(std::uint8_t* buffer, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    DWORD got = 0;
    const auto part = static_cast<DWORD>(std::min(count - done, kChunk));
    if (!ReadFile(FHandle, buffer + done, part, &got, nullptr)) {
      ThrowInOutError(GetLastError());
    }
    if (got == 0) {
      break;
    }
    done += got;
  }
  return done;
}

void TRawFile::Write(const std::uint8_t* buffer, std::size_t count) {
  WriteAll(FHandle, buffer, count);
}

void TRawFile::Close() {
  if (FHandle == platform::kNoNativeHandle) {
    ThrowInOutError(ERROR_INVALID_HANDLE);
  }
  const HANDLE handle = FHandle;
  FHandle = platform::kNoNativeHandle;
  // The handle is gone even when closing fails, so it is never closed twice.
  if (!CloseHandle(handle)) {
    ThrowInOutError(GetLastError());
  }
}

namespace {

// The temporary file beside the target; removed unless it has taken the target's place.
class TTempFile {
 public:
  // target names the file in the error, since that is the file the user chose.
  TTempFile(const std::wstring& folder, const std::string& target) {
    DWORD error = ERROR_FILE_EXISTS;
    // A name that another thread of ours or a run of the same number holds is passed over.
    for (int attempt = 0; attempt < 100 && FHandle == INVALID_HANDLE_VALUE; ++attempt) {
      FPath = folder + L".tonvale-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
              std::to_wstring(attempt) + L".tmp";
      FHandle = CreateFileW(FPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
      error = GetLastError();
      if (FHandle == INVALID_HANDLE_VALUE && error != ERROR_FILE_EXISTS &&
          error != ERROR_ALREADY_EXISTS) {
        break;
      }
    }
    if (FHandle == INVALID_HANDLE_VALUE) {
      ThrowInOutError<EFileCreateError>(error, target);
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
      ThrowInOutError(GetLastError());
    }
  }

  void PutInPlaceOf(const std::wstring& target, const std::string& path) {
    if (!MoveFileExW(FPath.c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      ThrowInOutError(GetLastError(), path);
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
  const std::wstring wide = WidePath<EFileCreateError>(path);
  // Opening the target for writing, without changing it, tells whether it may be written at
  // all (a read-only file or a folder may not), as creating it in place would.
  const HANDLE probe = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (probe != INVALID_HANDLE_VALUE) {
    if (GetFileType(probe) != FILE_TYPE_DISK && target == TSaveTarget::RegularOnly) {
      CloseHandle(probe);
      ThrowInOutError<EFileCreateError>(ERROR_INVALID_NAME, path);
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
        ThrowInOutError(GetLastError());
      }
      return;
    }
    CloseHandle(probe);
  } else if (const DWORD error = GetLastError(); error != ERROR_FILE_NOT_FOUND) {
    ThrowInOutError<EFileCreateError>(error, path);
  }

  TTempFile temp(FolderOf(wide), path);
  WriteAll(temp.Handle(), data, count);
  if (!FlushFileBuffers(temp.Handle())) {
    ThrowInOutError(GetLastError(), path);
  }
  temp.Close();
  temp.PutInPlaceOf(wide, path);
}

namespace {

// name inside folder, with one separator between.
std::wstring Inside(const std::wstring& folder, const std::wstring& name) {
  if (folder.empty() || folder.back() == L'\\' || folder.back() == L'/' || folder.back() == L':') {
    return folder + name;
  }
  return folder + L"\\" + name;
}

// A folder of kept files must be a folder, and no junction or link, which could lead anywhere.
void CheckPlainFolder(const std::wstring& wide, const std::string& path) {
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    ThrowInOutError(GetLastError(), path);
  }
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    throw EInOutError(ERROR_CANT_RESOLVE_FILENAME, LinkReason, path);
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    ThrowInOutError(ERROR_DIRECTORY, path);
  }
}

}  // namespace

struct TFreshFolder::TPlace {
  std::wstring Folder;
  std::wstring Fresh;
  std::string FreshPath;
};

TFreshFolder::TFreshFolder(const std::string& folder, const std::string& keep,
                           const std::vector<std::string>& names)
    : FPlace(std::make_unique<TPlace>()) {
  FPlace->Folder = WidePath(folder);
  const std::string keepPath = folder + "\\" + keep;
  const std::wstring kept = Inside(FPlace->Folder, WidePath(keep));
  if (!CreateDirectoryW(kept.c_str(), nullptr)) {
    if (const DWORD error = GetLastError(); error != ERROR_ALREADY_EXISTS) {
      ThrowInOutError(error, keepPath);
    }
  }
  CheckPlainFolder(kept, keepPath);
  for (const std::string& name : names) {
    const std::wstring fresh = Inside(kept, WidePath(name));
    if (CreateDirectoryW(fresh.c_str(), nullptr)) {
      FPlace->Fresh = fresh;
      FPlace->FreshPath = keepPath + "\\" + name;
      FName = name;
      return;
    }
    if (const DWORD error = GetLastError(); error != ERROR_ALREADY_EXISTS) {
      ThrowInOutError(error, keepPath);
    }
  }
  ThrowInOutError(ERROR_ALREADY_EXISTS, keepPath);
}

TFreshFolder::~TFreshFolder() = default;

void TFreshFolder::MoveIn(const std::string& name) {
  const std::wstring wide = WidePath(name);
  // Without MOVEFILE_REPLACE_EXISTING: a name taken in the new folder fails the move.
  if (!MoveFileExW(Inside(FPlace->Folder, wide).c_str(), Inside(FPlace->Fresh, wide).c_str(),
                   MOVEFILE_WRITE_THROUGH)) {
    ThrowInOutError(GetLastError(), FPlace->FreshPath + "\\" + name);
  }
}
