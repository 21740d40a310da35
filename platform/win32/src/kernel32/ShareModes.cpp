// The holders of open files and the platform's sharing rule between them.
#include "kernel32/ShareModes.h"

#include "win32/WinBase.h"

#include <sys/stat.h>

#include <map>
#include <mutex>

namespace npoveq::win32 {
namespace {

// The record of one admitted open: which file it holds, plus the data-access bits and FILE_SHARE_*
// bits it was admitted with.
struct Holder {
  FileIdentity identity;
  DWORD access = 0;
  DWORD share = 0;
};

// Only device and inode are compared, so two different paths to one file meet the same holders.
bool SameFile(const FileIdentity& a, const FileIdentity& b) {
  return a.device == b.device && a.inode == b.inode;
}

/// One holder per ticket. Kept for the life of the process (never
/// destroyed), so handles closed during exit still find it.
struct Holders {
  std::mutex mutex;
  std::map<std::uint64_t, Holder> byTicket;
  std::uint64_t nextTicket = 1;
};

// Every function takes table.mutex before it reads or changes byTicket or nextTicket.
Holders& Table() {
  static Holders* table = new Holders;
  return *table;
}

// Only these two bits take part in the rule; AdmitShare and ShareAllows mask access with them, so
// an access with neither bit counts as no data access.
constexpr DWORD kDataAccess = GENERIC_READ | GENERIC_WRITE;

/// The platform's rule: each side must share what the other asks for.
bool Compatible(const Holder& held, DWORD access, DWORD share) {
  // Example: the holder asked GENERIC_READ and shares FILE_SHARE_READ only; a new open asking
  // GENERIC_WRITE is refused by the second test, whatever it shares itself.
  auto asks = [](DWORD a, DWORD bit) { return (a & bit) != 0; };
  if (asks(access, GENERIC_READ) && !(held.share & FILE_SHARE_READ)) return false;
  if (asks(access, GENERIC_WRITE) && !(held.share & FILE_SHARE_WRITE)) return false;
  if (asks(held.access, GENERIC_READ) && !(share & FILE_SHARE_READ)) return false;
  if (asks(held.access, GENERIC_WRITE) && !(share & FILE_SHARE_WRITE)) return false;
  return true;
}

// The caller must hold table.mutex. This scans every holder, skips holders of other files, and
// refuses on the first one that is not compatible.
bool AllowedLocked(Holders& table, const FileIdentity& identity, DWORD access, DWORD share) {
  for (const auto& [ticket, held] : table.byTicket)
    if (SameFile(held.identity, identity) && !Compatible(held, access, share)) return false;
  return true;
}

}  // namespace

bool IdentityOfDescriptor(int fd, FileIdentity* identity) {
  struct stat info;
  if (::fstat(fd, &info) != 0) return false;
  *identity = FileIdentity{std::uint64_t(info.st_dev), std::uint64_t(info.st_ino)};
  return true;
}

bool IdentityOfPath(const std::string& path, FileIdentity* identity) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return false;
  *identity = FileIdentity{std::uint64_t(info.st_dev), std::uint64_t(info.st_ino)};
  return true;
}

// The check and the insert happen under one lock, so two opens racing for the same file cannot
// both pass against each other. Tickets count from 1, which keeps 0 free to mean refusal.
std::uint64_t AdmitShare(const FileIdentity& identity, DWORD access, DWORD share) {
  access &= kDataAccess;
  if (access == 0) return kNoShareTicket;
  Holders& table = Table();
  std::lock_guard<std::mutex> lock(table.mutex);
  if (!AllowedLocked(table, identity, access, share)) return 0;
  std::uint64_t ticket = table.nextTicket++;
  table.byTicket[ticket] = Holder{identity, access, share};
  return ticket;
}

void ReleaseShare(std::uint64_t ticket) {
  // 0 and kNoShareTicket never name a stored holder, and erasing an unknown ticket does nothing,
  // so a double release is harmless.
  if (ticket == 0 || ticket == kNoShareTicket) return;
  Holders& table = Table();
  std::lock_guard<std::mutex> lock(table.mutex);
  table.byTicket.erase(ticket);
}

bool ShareAllows(const std::string& path, DWORD access, DWORD share) {
  FileIdentity identity;
  access &= kDataAccess;
  // A path that cannot be stat'ed has no holders, so it is always allowed.
  if (access == 0 || !IdentityOfPath(path, &identity)) return true;
  Holders& table = Table();
  std::lock_guard<std::mutex> lock(table.mutex);
  return AllowedLocked(table, identity, access, share);
}

}  // namespace npoveq::win32
