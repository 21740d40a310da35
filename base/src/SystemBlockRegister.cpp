// The register of the heap kit's system blocks.
#include "SystemBlockRegister.h"

#include <cstring>

#include "base/PluginMemory.h"

namespace npoveq::shell {
namespace {

// The link to the next page sits in the slot just past the 256 block slots, so each page is 257
// pointers wide.
constexpr std::size_t kLinkSlot = SystemBlockRegister::kSlotsPerPage;
constexpr std::size_t kPageBytes = (SystemBlockRegister::kSlotsPerPage + 1) * sizeof(void*);

void** NextPage(void** page) { return static_cast<void**>(page[kLinkSlot]); }

}  // namespace

// Scans from the first page, so freed slots are refilled before any page is added; the same block
// is not checked for and can take two slots.
bool SystemBlockRegister::Add(void* block) {
  void** last = nullptr;
  for (void** page = firstPage; page != nullptr; page = NextPage(page)) {
    for (std::size_t i = 0; i < kSlotsPerPage; ++i) {
      if (page[i] == nullptr) {
        page[i] = block;
        return true;
      }
    }
    last = page;
  }
  auto** page = static_cast<void**>(SystemAlloc(kPageBytes));
  if (page == nullptr) return false;
  // Zeroing marks every slot free and the link as the last page.
  std::memset(page, 0, kPageBytes);
  page[0] = block;
  // No page was walked, so the register had none yet.
  if (last == nullptr) {
    firstPage = page;
  } else {
    last[kLinkSlot] = page;
  }
  return true;
}

// Clears only the first slot holding the block; emptied pages stay in the chain.
bool SystemBlockRegister::Remove(void* block) {
  for (void** page = firstPage; page != nullptr; page = NextPage(page)) {
    for (std::size_t i = 0; i < kSlotsPerPage; ++i) {
      if (page[i] == block) {
        page[i] = nullptr;
        return true;
      }
    }
  }
  return false;
}

void SystemBlockRegister::FreeAll() {
  void** page = firstPage;
  // Reset first, so the register is empty afterwards and a later Add starts a new chain.
  firstPage = nullptr;
  while (page != nullptr) {
    for (std::size_t i = 0; i < kSlotsPerPage; ++i) {
      if (page[i] != nullptr) SystemFree(page[i]);
    }
    // Read before the page is freed.
    void** next = NextPage(page);
    SystemFree(page);
    page = next;
  }
}

std::size_t SystemBlockRegister::Count() const {
  std::size_t count = 0;
  for (void** page = firstPage; page != nullptr; page = NextPage(page)) {
    // With 300 blocks added: 256 on the first page, 44 on the second.
    for (std::size_t i = 0; i < kSlotsPerPage; ++i) count += page[i] != nullptr;
  }
  return count;
}

std::size_t SystemBlockRegister::PageCount() const {
  std::size_t count = 0;
  for (void** page = firstPage; page != nullptr; page = NextPage(page)) ++count;
  return count;
}

namespace {
// Constant-initialised and trivially destroyed, so it is there before the
// first allocation and after the last static object is gone.
constinit SystemBlockRegister theRegister;
}  // namespace

SystemBlockRegister& TheSystemBlockRegister() { return theRegister; }

}  // namespace npoveq::shell
