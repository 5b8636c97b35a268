#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/NativeHandle.h"

// An error of the file routines, carrying the system's error code. what() is the window's text:
// the reason, then the path in quotes; the command line puts the path first, from Reason().
class EInOutError : public std::runtime_error {
 public:
  EInOutError(std::uint32_t code, const std::string& reason, const std::string& path = {});
  std::uint32_t Code() const;
  // What happened, without the path.
  const std::string& Reason() const;

 private:
  std::uint32_t FCode;
  std::string FReason;
};

// The reasons the file routines give in their own words, where the system has none.
extern const char NoReaderReason[];  // a pipe that nobody reads
extern const char NotAFileReason[];  // a pipe or a device where a file was to be read
extern const char LinkReason[];      // a symbolic link (or a junction) where a folder was to be
extern const char NotOwnedReason[];  // a folder of another user's

// A file that cannot be created or opened for writing at all: nothing of it was touched, and
// the error goes on to the window's general error report.
class EFileCreateError : public EInOutError {
 public:
  using EInOutError::EInOutError;
};

// A file of raw bytes. Every failure throws EInOutError.
class TRawFile {
 public:
  enum class TMode {
    Read,    // an existing file, for reading only
    Create,  // created, or emptied when it exists, for writing
  };

  TRawFile(const std::string& path, TMode mode);
  // Closes a file still open, ignoring errors: only a path that has already failed gets here.
  ~TRawFile();
  TRawFile(const TRawFile&) = delete;
  TRawFile& operator=(const TRawFile&) = delete;

  std::int64_t Size() const;
  // Reads until count bytes are in or the file ends; returns the number read.
  std::size_t Read(std::uint8_t* buffer, std::size_t count);
  // Writes all count bytes.
  void Write(const std::uint8_t* buffer, std::size_t count);
  void Close();

 private:
  platform::TNativeHandle FHandle = platform::kNoNativeHandle;
};

// Reads standard input until count bytes are in or it ends, as it comes (a pipe, a terminal);
// returns the number read. A stop request ends the wait with an EInOutError, as does any error.
std::size_t ReadStandardInput(std::uint8_t* buffer, std::size_t count);

// Writes count bytes to path so that path holds either its former content or all of the new:
// a temporary file in the same folder, flushed, then put in the place of path. Throws
// EInOutError; on failure the temporary file is gone and path is as it was. When path cannot
// be written at all (a folder, a read-only file) or the temporary file cannot be made, the error
// is an EFileCreateError. A target that is not a plain file (a device) is written in place:
// there is no content of its own to keep.
//
// With TSaveTarget::RegularOnly, for names the program makes up itself in a folder that others
// may write into, nothing is written into a pipe, a device or through a link: whatever stands
// under the name, other than a folder, is replaced by the new regular file.
enum class TSaveTarget { AnyFile, RegularOnly };
void WriteFileReplacing(const std::string& path, const std::uint8_t* data, std::size_t count,
                        TSaveTarget target = TSaveTarget::AnyFile);

// A folder made new for one run inside a folder of kept files ("older") of another folder, into
// which files of that other folder are moved whole, each in one rename. The other folder may be
// shared: the folder of kept files is used only when it is a folder of the user's own and not a
// link, and nothing already in the new folder is ever replaced.
class TFreshFolder {
 public:
  // Makes folder/keep when it is missing, then folder/keep/<the first of names that is free>.
  // Throws EInOutError: the system's error, LinkReason, or (POSIX) NotOwnedReason.
  TFreshFolder(const std::string& folder, const std::string& keep,
               const std::vector<std::string>& names);
  ~TFreshFolder();
  TFreshFolder(const TFreshFolder&) = delete;
  TFreshFolder& operator=(const TFreshFolder&) = delete;

  // The name it was made under, one of names.
  const std::string& Name() const { return FName; }
  // Moves the file name of folder into this folder under the same name, in one rename that
  // replaces nothing. Throws EInOutError; the file then stays where it was.
  void MoveIn(const std::string& name);

 private:
  struct TPlace;
  std::unique_ptr<TPlace> FPlace;
  std::string FName;
};
