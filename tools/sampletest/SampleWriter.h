// Writes the sample test through the model: the engines are started as the
// plug-in starts them, the questions are added group by group, and the test
// is saved in the forms asked for. Each form is written under a temporary
// name beside its place and renamed into place only when whole, so a failed
// run leaves no half file.
#pragma once

#include <string>

namespace npoveq::sampletest {

/// Where each form goes; an empty path skips the form.
struct SampleForms {
  /// The zip archive of the store file and its XML summary, as authoring
  /// saves a test: the form that ships beside the plug-in.
  std::string zip;
  /// A second place for the zip archive's bytes.
  std::string zipCopy;
  /// The bare store file.
  std::string store;
  /// The store packed "RDC1".
  std::string rdc1;
  /// The store packed "GZIP".
  std::string gzip;
  /// A store file holding the algorithmic question alone.
  std::string garden;
};

/// The generator's state the sample is written with, so every run draws
/// the same values.
inline constexpr int kSampleRandomSeed = 4242;

/// Starts the engines with the plug-in's home directory (its resource file
/// and equation data), writes the sample in the forms, and takes the
/// engines down. An empty text on success; else why it failed, with no
/// form left half written (forms already renamed into place stay).
std::string WriteSample(const std::string& homeDirectory, const SampleForms& forms);

}  // namespace npoveq::sampletest
