// kuvo verify: re-checks a copy against the checksum manifests written beside it, as
// `xxhsum -c` would, and also names the files that are missing or extra.
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "cli/args.h"
#include "cli/commands.h"
#include "cli/progress_line.h"
#include "copier/copy_check.h"
#include "copier/report_format.h"

namespace kuvo::cli {
namespace {

// Settles which manifests to check and the directory they belong to, lets CheckCopy do the
// comparing on a worker thread while the calling thread draws progress, and prints the result.
// Differences go to stdout one per line, followed by a line of totals; the progress line goes to
// stderr, so redirected results stay free of it.
constexpr const char* kHelp =
    "usage: kuvo verify PATH\n"
    "  PATH  a copy's directory (checked against every manifest *.xxh128 in it, a later\n"
    "        manifest's line counting for a file two list), or one manifest\n"
    "Reads every listed file again and prints each that is missing, changed (its content hash\n"
    "differs) or extra (in a listed directory but in no manifest). A symbolic link or special\n"
    "file is a problem, never followed or read, and so is a manifest that lists no file. Exits\n"
    "0 when the copy matches, 1 on any difference, 2 on a usage error.\n";

// stat follows symbolic links, so a link to a directory counts as one. A failed stat gives false,
// which leaves a path that does not exist to the second stat in RunVerifyCommand and its usage
// error.
bool IsDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Runs the check on a thread of its own, drawing the progress line meanwhile.
copier::CopyCheck CheckWithProgress(const std::string& dir,
                                    const std::vector<std::string>& manifests) {
  platform::CopyControl control;
  copier::CopyCheck check;
  std::atomic<bool> done{false};
  // The result belongs to the worker until the join below; done only ends the drawing loop, and
  // control carries the byte counts shown meanwhile.
  std::thread worker([&]() {
    check = copier::CheckCopy(dir, manifests, control);
    done = true;
  });
  ProgressLine progress(stderr);
  // Without a terminal there is nothing to draw and the join does all the waiting. With one, the
  // end of the check is noticed up to about 100 ms late.
  if (progress.Terminal()) {
    const auto start = std::chrono::steady_clock::now();
    while (!done) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      const double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      progress.Show("checking " + dir,
                    copier::FormatProgress(control.BytesDone, control.BytesTotal, seconds));
    }
  }
  worker.join();
  progress.Clear();
  return check;
}

}  // namespace

int RunVerifyCommand(int argc, char** argv) {
  ArgList args(argc, argv);
  std::string path;
  while (!args.Done()) {
    std::string a = args.Next();
    if (a == "--help") {
      std::fputs(kHelp, stdout);
      return 0;
    }
    if (!a.empty() && a[0] == '-') throw UsageError("unknown option '" + a + "'");
    if (!path.empty()) throw UsageError("give one directory or manifest");
    path = a;
  }
  if (path.empty()) throw UsageError("give the copy's directory or a manifest");

  std::string dir = path;
  std::vector<std::string> manifests;
  if (IsDirectory(path)) {
    manifests = copier::FindManifests(path);
    // No manifest gives 1 rather than a usage error: the command was used correctly, but there is
    // nothing to hold the copy against.
    if (manifests.empty()) {
      std::fprintf(stderr, "kuvo verify: no manifest (*.xxh128) in %s\n", path.c_str());
      return 1;
    }
  } else {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) throw UsageError("no directory or manifest '" + path + "'");
    size_t slash = path.rfind('/');
    // The manifest's own folder, with its slash kept so that /a.xxh128 gives / and not an empty
    // path; copy/a.xxh128 gives copy/, and a bare a.xxh128 the working directory.
    dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    manifests = {path};
  }

  copier::CopyCheck check = CheckWithProgress(dir, manifests);
  for (const std::string& file : check.Missing) std::printf("missing  %s\n", file.c_str());
  for (const std::string& file : check.Changed) std::printf("changed  %s\n", file.c_str());
  for (const std::string& file : check.Extra) std::printf("extra    %s\n", file.c_str());
  for (const std::string& text : check.Problems) std::printf("problem  %s\n", text.c_str());
  if (check.Ok()) {
    std::printf("%zu files match %zu manifest%s (%s)\n", check.Matching, manifests.size(),
                manifests.size() == 1 ? "" : "s", copier::FormatMegabytes(check.Bytes).c_str());
    return 0;
  }
  std::printf("%zu of %zu files match: %zu missing, %zu changed, %zu extra, %zu problems\n",
              check.Matching, check.Listed, check.Missing.size(), check.Changed.size(),
              check.Extra.size(), check.Problems.size());
  return 1;
}

}  // namespace kuvo::cli
