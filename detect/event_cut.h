// Event cut-outs: each window (an event's or a trigger's, with time before and after) as one
// miniSEED file holding every channel that has samples in it, packed by the archive's writer
// (Steim-2 records of 512 bytes with the samples' timing quality and clock lock). A file is
// always new: one that is there already, or a symbolic link in its place, is never written (the
// event pictures' files neither).
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "archive/mseed_trace.h"
#include "detect/event_windows.h"

namespace kuvo::detect {

class MseedCut : public WindowConsumer {
 public:
  // `files`: the file of each window, by the window's index.
  explicit MseedCut(std::vector<std::filesystem::path> files);
  ~MseedCut() override;

  quality::SampleSink* Open(size_t window, const std::string& id, double rate) override;
  void Close(size_t window, const std::string& id) override;

  // After the input: the files written, and why those that could not be written were not
  // ("<file>: is there already: not replaced"). A window without any sample has no file.
  std::vector<std::filesystem::path> Written() const;
  std::vector<std::string> Failures() const;

 private:
  struct File;
  struct Cut;

  std::vector<std::unique_ptr<File>> files_;
  std::map<std::pair<size_t, std::string>, std::unique_ptr<Cut>> cuts_;
};

// A file made anew for writing: its descriptor, or -1 with `failure` set ("is there already: not
// replaced" when it, or a symbolic link in its place, is there).
int OpenNewFile(const std::filesystem::path& file, std::string& failure);
// `bytes` as a new file; false with `failure` set.
bool WriteNewFile(const std::filesystem::path& file, std::string_view bytes, std::string& failure);

// "XX.K017..DHZ" into its codes; a part that is missing stays empty.
archive::StreamCode CodeOf(const std::string& id);

}  // namespace kuvo::detect
