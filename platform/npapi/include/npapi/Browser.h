// The browser side of the plug-in interface in the stand-in: the function
// table a plug-in receives in NP_Initialize, with a configurable interface
// version and user agent, browser memory that is counted and can be made to
// fail, and a record of every URL request and status text.
//
// One browser per process, as in a real browser: the table's functions
// carry no context and reach the current Browser object.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include "npapi/NPAPI.h"

namespace npoveq::npapi {

/// A URL request the plug-in made.
struct UrlRequest {
  enum class Kind { Get, GetNotify, Post, PostNotify };
  Kind kind = Kind::Get;
  NPP instance = nullptr;
  std::string url;
  /// The target window name; empty with hasTarget false for a null target.
  std::string target;
  bool hasTarget = false;
  void* notifyData = nullptr;
  /// The posted bytes, or the posted file's name when postsFile is set.
  std::string body;
  bool postsFile = false;
};

class Browser {
 public:
  /// The interface version the stand-in speaks unless told otherwise.
  static constexpr uint16 kDefaultVersion = (NP_VERSION_MAJOR << 8) | NP_VERSION_MINOR;
  static constexpr const char* kDefaultUserAgent = "Mozilla/4.0 (compatible; npbrowser stand-in)";

  /// Becomes the process's current browser; there must be no other.
  Browser();
  /// Stops being current; blocks still outstanding are freed.
  ~Browser();
  Browser(const Browser&) = delete;
  Browser& operator=(const Browser&) = delete;

  /// The current browser, or null.
  static Browser* Current();

  /// The function table for NP_Initialize (owned by the browser).
  NPNetscapeFuncs* Functions() { return &functions; }

  /// Sets the version field of the table: major in the high byte.
  void SetVersion(uint16 version) { functions.version = version; }
  uint16 Version() const { return functions.version; }

  void SetUserAgent(std::string text) { userAgent = std::move(text); }
  const std::string& UserAgent() const { return userAgent; }

  // Browser memory.

  /// Let the next `successes` allocations succeed, then fail the one after
  /// (failAll false) or every later one (failAll true).
  void FailAllocationsAfter(std::size_t successes, bool failAll);
  /// Every allocation succeeds again.
  void StopFailingAllocations();
  std::size_t OutstandingBlocks() const { return blocks.size(); }
  std::size_t OutstandingBytes() const { return outstandingBytes; }
  std::size_t Allocations() const { return allocations; }
  std::size_t FailedAllocations() const { return failedAllocations; }
  /// Frees of pointers that are not outstanding blocks (double or foreign
  /// frees); they are counted and ignored.
  std::size_t BadFrees() const { return badFrees; }

  // Requests.

  const std::vector<UrlRequest>& Requests() const { return requests; }
  void ClearRequests() { requests.clear(); }
  /// The result the URL entries give back (0 unless set).
  void SetUrlResult(NPError result) { urlResult = result; }
  const std::vector<std::string>& StatusTexts() const { return statusTexts; }

  // Entry points of the table (public so the table's C functions reach them).
  void* Allocate(uint32 size);
  void Free(void* block);
  NPError Request(UrlRequest request);
  void Status(const char* text) { statusTexts.emplace_back(text != nullptr ? text : ""); }

 private:
  NPNetscapeFuncs functions{};
  std::string userAgent = kDefaultUserAgent;
  std::unordered_map<void*, std::size_t> blocks;
  std::size_t outstandingBytes = 0;
  std::size_t allocations = 0;
  std::size_t failedAllocations = 0;
  std::size_t badFrees = 0;
  bool failing = false;
  bool failAll = false;
  std::size_t successesLeft = 0;
  std::vector<UrlRequest> requests;
  NPError urlResult = NPERR_NO_ERROR;
  std::vector<std::string> statusTexts;
};

}  // namespace npoveq::npapi
