// Share modes between the handles that hold a file open, as the platform
// keeps them: an open is refused with ERROR_SHARING_VIOLATION when it asks
// for an access that a holder does not share, or denies an access that a
// holder has. Files are told apart by device and inode, so every name of a
// file (any case, a short name, a link) meets the same holders. A loaded
// library holds its file for reading and shares only reading, as a mapped
// image does, so it can be neither written nor opened exclusively.
//
// The holders are this process's handles; another process's opens are not
// seen.
#pragma once

#include "win32/WinTypes.h"

#include <cstdint>
#include <string>

namespace npoveq::win32 {

struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};

/// The identity of the file open as fd, or of the file at path; false when
/// it cannot be had.
bool IdentityOfDescriptor(int fd, FileIdentity* identity);
bool IdentityOfPath(const std::string& path, FileIdentity* identity);

/// Records a holder with access (GENERIC_READ/GENERIC_WRITE bits) and share
/// (FILE_SHARE_* bits) when every holder allows it: a ticket for
/// ReleaseShare, or 0 when the open must be refused. An access of 0 (no
/// data access) is never refused and holds nothing: its ticket is
/// kNoShareTicket.
inline constexpr std::uint64_t kNoShareTicket = ~std::uint64_t{0};
std::uint64_t AdmitShare(const FileIdentity& identity, DWORD access, DWORD share);
void ReleaseShare(std::uint64_t ticket);

/// Whether an open of path with access and share would be admitted now
/// (true when the file does not exist).
bool ShareAllows(const std::string& path, DWORD access, DWORD share);

}  // namespace npoveq::win32
