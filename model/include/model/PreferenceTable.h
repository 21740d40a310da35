// The table of numbered options ("preferences") that the rest of the
// system asks: the number-formatting characters, the developer level and
// the title configuration of the installation ("title1.cfg" in the plug-in
// directory).
//
// Design notes.
//  1. Every option of the 90 has a built-in value fixed when the library
//     loads; nothing changes one afterwards.
//  2. Lookup answers the built-in value and, for the ids 1914 to 1999,
//     lets the lines of "title1.cfg" overwrite it. The file is read again at
//     every such lookup; nothing is cached.
//  3. The options of the problem set (1500 to 1504, 2000 to 2099) and of
//     the preference store (every other id) answer their built-in values:
//     no problem set or preference store is ever attached. The first lookup
//     of a store option marks the store unavailable, and from then on every
//     lookup answers the built-in value without reading "title1.cfg".
#pragma once

#include <cstdint>

#include "model/CArxCountedRef.h"
#include "model/MObject.h"

namespace npoveq::model {

class MDocumentFile;
class MProblemSet;

/// Option ids with a meaning of their own.
inline constexpr int32_t kDeveloperLevelOption = 1302;
inline constexpr int32_t kThousandsSeparatorOption = 1400;
inline constexpr int32_t kDecimalSeparatorOption = 1401;
inline constexpr int32_t kThousandsGroupingOption = 1402;
inline constexpr int32_t kDecimalGroupingOption = 1403;
inline constexpr int32_t kUserModeOption = 1937;

class PreferenceTable {
 public:
  /// The built-in values (design note 1), the store available, no problem
  /// set, no preference store.
  PreferenceTable();
  ~PreferenceTable();
  PreferenceTable(const PreferenceTable&) = delete;
  PreferenceTable& operator=(const PreferenceTable&) = delete;

  /// Writes the built-in value of one of the 90 ids to out; leaves out as
  /// it is for any other id.
  void GetOption(int32_t id, int32_t* out) const;
  /// The built-in value, then the title configuration or the problem set
  /// or the preference store by the id (design notes 2 and 3). An id
  /// outside the 90 that nothing answers leaves out as the caller set it.
  void Lookup(int32_t id, int32_t* out);

  /// No problem set is attached in this system: false.
  bool HasProblemSet() const { return problemSet_.IsSet(); }
  /// Marks the preference store unavailable for good; false, since there
  /// is no store to answer.
  bool SetStoreUnavailable();
  bool IsStoreUnavailable() const { return storeUnavailable_; }

  /// Back to the state the library load left: the built-in values, the
  /// store available (tests only, through the testing header).
  void Reset();
  /// Sets a built-in value (tests only, through the testing header); the
  /// value it had. Nothing for an id outside the 90, which answers 0.
  int32_t SetBuiltInValue(int32_t id, int32_t value);

 private:
  /// Applies every line of "title1.cfg" up to the first empty one to out;
  /// nothing when the file is missing or unreadable.
  void ReadTitleConfiguration(int32_t id, int32_t* out) const;

  bool storeUnavailable_ = false;
  CArxCountedRef<MDocumentFile> preferenceStore_;
  CArxCountedRef<MObject> object_;
  CArxCountedRef<MProblemSet> problemSet_;
  int32_t values_[90];
};

/// Makes the process's table once (at library load, before the engines
/// start); later calls do nothing. The table goes at library unload.
void InitPreferenceTable();
/// The process's table, made on first use when InitPreferenceTable has not
/// run yet.
PreferenceTable& GetPreferenceTable();

/// The developer level: 0 unless the title configuration names a user mode
/// (option 1937), else option 1302, which is 0 in this system.
int32_t GetDeveloperOption();

}  // namespace npoveq::model
