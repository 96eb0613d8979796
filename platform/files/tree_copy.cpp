// Verified copying: each file is hashed while it is read from the source and written under a
// temporary name; the target's volume is flushed, the cached pages of the copy are dropped, the
// copy is read back and compared, and only then does it take its own name.
#include "platform/files/tree_copy.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <future>
#include <memory>
#include <vector>

#include "platform/files/copy_verifier.h"

namespace kuvo::platform {
namespace {

using namespace copy_io;

constexpr std::string_view kPartialSuffix = ".kuvo-part";

std::string BaseName(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string DirName(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string Join(const std::string& dir, const std::string& name) {
  if (!dir.empty() && dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

struct Item {
  std::string Rel;  // path below the copied directory ("" is the directory itself)
  bool IsDir = false;
  uint64_t Size = 0;
};

// Lists the tree below src (directories before their contents); false with error on failure.
// Symbolic links and special files are never followed: with refused they are noted there (by
// their paths below root) and left out, without it they fail the walk.
bool Walk(const std::string& root, const std::string& rel, std::vector<Item>& items,
          std::string& error, std::vector<std::string>* refused = nullptr) {
  std::string dirPath = rel.empty() ? root : Join(root, rel);
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(dirPath.c_str()), ::closedir);
  if (!dir) {
    error = Why("cannot read directory", dirPath);
    return false;
  }
  std::vector<std::string> names;
  errno = 0;
  while (dirent* entry = ::readdir(dir.get())) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  if (errno != 0) {
    error = Why("cannot read directory", dirPath);
    return false;
  }
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    std::string childRel = rel.empty() ? name : Join(rel, name);
    struct stat st;
    if (::fstatat(dirfd(dir.get()), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      error = Why("cannot read", Join(root, childRel));
      return false;
    }
    if (S_ISDIR(st.st_mode)) {
      items.push_back({childRel, true, 0});
      if (!Walk(root, childRel, items, error, refused)) return false;
    } else if (S_ISREG(st.st_mode)) {
      items.push_back({childRel, false, static_cast<uint64_t>(st.st_size)});
    } else if (refused) {
      refused->push_back(childRel);
    } else {
      // A card holds only files and directories; anything else is not silently left behind.
      error = "not a file or directory: " + Join(root, childRel);
      return false;
    }
  }
  return true;
}

// Copies src to the temporary name of every copy in files, reading it once and hashing what it
// reads; the copies take the source's modification time. A failed copy leaves nothing behind.
bool CopyOne(const std::string& src, bool flush, std::vector<char>& buffer, CopyControl& control,
             std::vector<Written>& files, std::string& error) {
  // No link is followed and no special file opened (a pipe would not block the open).
  Fd in(::open(src.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!in.Valid() && errno == ELOOP) return error = "refused, a symbolic link: " + src, false;
  if (!in.Valid()) return error = Why("cannot open", src), false;
  struct stat st;
  if (::fstat(in.Get(), &st) != 0) return error = Why("cannot read", src), false;
  if (!S_ISREG(st.st_mode)) return error = "refused, not a regular file: " + src, false;
  ::posix_fadvise(in.Get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  // A copy is open to no one the original keeps out; its owner reads it back to verify it.
  const mode_t mode = (st.st_mode & 0666) | S_IRUSR;
  std::vector<std::unique_ptr<Fd>> outs;
  bool ok = true;
  for (const Written& file : files) {
    Discard(file.Temp);  // created afresh, so that it takes that mode
    outs.push_back(std::make_unique<Fd>(
        ::open(file.Temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode)));
    if (!outs.back()->Valid()) {
      error = Why("cannot write", file.Final);
      ok = false;
      break;
    }
  }
  ContentHash hash;
  uint64_t total = 0;
  ok = ok && ReadAll(in.Get(), "cannot read " + src, buffer, control, hash, total, error,
                     [&](ssize_t got) {
                       for (size_t i = 0; i < outs.size(); ++i) {
                         for (ssize_t put = 0; put < got;) {
                           ssize_t n = ::write(outs[i]->Get(), buffer.data() + put,
                                               static_cast<size_t>(got - put));
                           if (n < 0 && errno == EINTR) continue;
                           if (n < 0) return error = Why("cannot write", files[i].Final), false;
                           put += n;
                         }
                       }
                       return true;
                     });
  for (size_t i = 0; ok && i < outs.size(); ++i) {
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(outs[i]->Get(), times);  // a lost time stamp does not put the data in doubt
    if (flush && ::fdatasync(outs[i]->Get()) != 0) {
      ok = (error = Why("cannot flush", files[i].Final), false);
    }
    if (ok && !outs[i]->Close()) ok = (error = Why("cannot write", files[i].Final), false);
  }
  if (!ok) {
    outs.clear();
    for (const Written& file : files) Discard(file.Temp);
    return false;
  }
  for (Written& file : files) {
    file.File.Size = total;
    file.File.Hash = hash.Digest();
  }
  return true;
}

// Makes a rename in dir durable. File systems that cannot flush a directory say so with
// EINVAL or ENOTSUP; their renames are flushed with the volume.
bool FlushDirectory(const std::string& dir, std::string& error) {
  Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.Valid()) return error = Why("cannot open", dir), false;
  if (::fsync(fd.Get()) != 0 && errno != EINVAL && errno != ENOTSUP && errno != ENOSYS) {
    return error = Why("cannot flush", dir), false;
  }
  return true;
}

// Flushes the target volume; a write error the kernel met while writing back shows up here.
bool SyncVolume(int dirFd, const std::string& path, std::string& error) {
  if (::syncfs(dirFd) != 0) return error = Why("cannot flush", path), false;
  return true;
}

// Removes the partial files an earlier copy that was cut off left in dir.
void RemoveLeftovers(const std::string& dir) {
  std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(dir.c_str()), ::closedir);
  if (!d) return;
  while (dirent* entry = ::readdir(d.get())) {
    struct stat st;
    if (IsPartialName(entry->d_name) &&
        ::fstatat(dirfd(d.get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(st.st_mode)) {
      ::unlinkat(dirfd(d.get()), entry->d_name, 0);
    }
  }
}

// True when candidate is path itself or lies below it (both already resolved).
bool IsInside(const std::string& candidate, const std::string& path) {
  if (candidate == path) return true;
  std::string prefix = path == "/" ? path : path + "/";
  return candidate.compare(0, prefix.size(), prefix) == 0;
}

std::string RealPath(const std::string& path) {
  std::unique_ptr<char, void (*)(void*)> resolved(::realpath(path.c_str(), nullptr), std::free);
  return resolved ? std::string(resolved.get()) : std::string();
}

CopyOutcome Fail(std::string error) {
  CopyOutcome outcome;
  outcome.Error = std::move(error);
  return outcome;
}

bool MakeDir(const std::string& path, std::string& error) {
  if (::mkdir(path.c_str(), 0777) == 0) return true;
  struct stat st;
  if (errno == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
  error = Why("cannot create directory", path);
  return false;
}

}  // namespace

std::string PartialPath(const std::string& path) {
  return Join(DirName(path), "." + BaseName(path) + std::string(kPartialSuffix));
}

bool IsPartialName(const std::string& name) {
  return name.size() > kPartialSuffix.size() + 1 && name[0] == '.' &&
         std::string_view(name).ends_with(kPartialSuffix);
}

CopyOutcome CopyTreeVerified(const std::string& src, const std::vector<std::string>& dstDirs,
                             CopyControl& control) {
  struct stat srcSt;
  if (::lstat(src.c_str(), &srcSt) == 0 && S_ISLNK(srcSt.st_mode)) {
    return Fail("refused, a symbolic link: " + src);
  }
  std::string realSrc = RealPath(src);
  if (realSrc.empty()) return Fail(Why("cannot find", src));
  if (dstDirs.empty()) return Fail("no target for " + src);
  const std::string name = BaseName(realSrc);
  std::vector<std::string> targets;  // dstDir/<name> of each target
  std::vector<std::unique_ptr<Fd>> dstFds;
  for (const std::string& dstDir : dstDirs) {
    std::string realDstDir = RealPath(dstDir);
    if (realDstDir.empty()) return Fail(Why("cannot find", dstDir));
    std::string target = Join(realDstDir, name);
    if (IsInside(target, realSrc) || IsInside(realDstDir, realSrc)) {
      return Fail("cannot copy " + src + " into itself (" + dstDir + ")");
    }
    if (std::find(targets.begin(), targets.end(), target) != targets.end()) {
      return Fail("the same target twice: " + dstDir);
    }
    targets.push_back(target);
    // Opened first, so that the flush at the end reports write errors of this whole copy.
    dstFds.push_back(
        std::make_unique<Fd>(::open(realDstDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
    if (!dstFds.back()->Valid()) return Fail(Why("cannot open", dstDir));
  }

  std::vector<Item> items;
  std::vector<std::string> refused;
  std::string error;
  if (!Walk(realSrc, "", items, error, &refused)) return Fail(error);
  uint64_t total = 0;
  for (const Item& item : items) total += item.Size;
  // The source is read once; each copy is read back.
  control.BytesTotal = total * (1 + targets.size());

  std::vector<char> buffer(kBlock);
  std::vector<CopiedFile> copied;
  for (const std::string& target : targets) {
    if (!MakeDir(target, error)) return Fail(error);
    RemoveLeftovers(target);
  }
  Verifier verifier(control);
  for (const Item& item : items) {
    if (verifier.Failed()) break;
    std::vector<Written> files;
    for (const std::string& target : targets) {
      std::string to = Join(target, item.Rel);
      if (item.IsDir) {
        if (!MakeDir(to, error)) {
          verifier.Abort();
          return Fail(error);
        }
        RemoveLeftovers(to);
        continue;
      }
      Written file;
      file.Final = to;
      file.Temp = PartialPath(to);
      file.File.Path = Join(name, item.Rel);
      files.push_back(file);
    }
    if (item.IsDir) continue;
    if (!CopyOne(Join(realSrc, item.Rel), false, buffer, control, files, error)) {
      verifier.Abort();
      return Fail(error);
    }
    for (const Written& file : files) verifier.Add(file);
    copied.push_back(files.front().File);
  }
  if (!verifier.Finish(error)) return Fail(error);
  // Catches write-back errors of the whole copy (renames included) that no read-back could see.
  for (size_t i = 0; i < dstFds.size(); ++i) {
    if (!SyncVolume(dstFds[i]->Get(), dstDirs[i], error)) return Fail(error);
  }
  CopyOutcome outcome;
  outcome.Ok = true;
  outcome.Files = copied.size();
  outcome.Bytes = total;
  outcome.Copied = std::move(copied);
  for (const std::string& rel : refused) outcome.Refused.push_back(Join(name, rel));
  return outcome;
}

CopyOutcome CopyTreeVerified(const std::string& src, const std::string& dstDir,
                             CopyControl& control) {
  return CopyTreeVerified(src, std::vector<std::string>{dstDir}, control);
}

CopyOutcome CopyFileVerified(const std::string& src, const std::string& dst, CopyControl& control) {
  struct stat srcSt, dstSt;
  if (::lstat(src.c_str(), &srcSt) != 0) return Fail(Why("cannot find", src));
  if (S_ISLNK(srcSt.st_mode)) return Fail("refused, a symbolic link: " + src);
  if (!S_ISREG(srcSt.st_mode)) return Fail("not a file: " + src);
  if (::stat(dst.c_str(), &dstSt) == 0 && dstSt.st_dev == srcSt.st_dev &&
      dstSt.st_ino == srcSt.st_ino) {
    return Fail("cannot copy " + src + " onto itself");
  }
  control.BytesTotal = 2 * static_cast<uint64_t>(srcSt.st_size);
  std::vector<char> buffer(kBlock);
  std::vector<Written> files(1);
  Written& file = files[0];
  file.Final = dst;
  file.Temp = PartialPath(dst);
  file.File.Path = BaseName(dst);
  std::string error;
  if (!CopyOne(src, true, buffer, control, files, error)) return Fail(error);
  if (control.AfterWrite) control.AfterWrite(file.Temp);
  if (!Verify(file, buffer, control, error)) {
    Discard(file.Temp);
    return Fail(error);
  }
  if (!Publish(file, error) || !FlushDirectory(DirName(dst), error)) return Fail(error);
  CopyOutcome outcome;
  outcome.Ok = true;
  outcome.Files = 1;
  outcome.Bytes = file.File.Size;
  outcome.Copied = {file.File};
  return outcome;
}

bool HashFile(const std::string& path, CopyControl& control, Hash128& hash, uint64_t& size,
              std::string& error) {
  Fd in(OpenUncached(path));
  if (!in.Valid()) return error = Why("cannot open", path), false;
  std::vector<char> buffer(kBlock);
  return HashFd(in.Get(), path, buffer, control, hash, size, error);
}

FileBelow HashFileBelow(const std::string& dir, const std::string& rel, CopyControl& control,
                        Hash128& hash, uint64_t& size, std::string& error) {
  Fd at(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!at.Valid()) return FileBelow::Missing;
  // Each part is looked at as itself and opened without following a link, one after another.
  for (size_t start = 0;;) {
    size_t slash = rel.find('/', start);
    const bool last = slash == std::string::npos;
    const std::string part = rel.substr(start, last ? std::string::npos : slash - start);
    struct stat st;
    if (::fstatat(at.Get(), part.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      return FileBelow::Missing;
    }
    if (S_ISLNK(st.st_mode)) return FileBelow::Refused;
    if (!last) {
      if (!S_ISDIR(st.st_mode)) return FileBelow::Missing;
      int next = ::openat(at.Get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (next < 0) return errno == ENOENT ? FileBelow::Missing : FileBelow::Refused;
      at.Replace(next);
      start = slash + 1;
      continue;
    }
    if (S_ISDIR(st.st_mode)) return FileBelow::Missing;
    if (!S_ISREG(st.st_mode)) return FileBelow::Refused;
    Fd in(::openat(at.Get(), part.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!in.Valid() && errno == ELOOP) return FileBelow::Refused;
    if (!in.Valid()) return error = Why("cannot open", Join(dir, rel)), FileBelow::Unreadable;
    if (::fstat(in.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return FileBelow::Refused;
    ::posix_fadvise(in.Get(), 0, 0, POSIX_FADV_DONTNEED);  // read from the volume
    std::vector<char> buffer(kBlock);
    return HashFd(in.Get(), Join(dir, rel), buffer, control, hash, size, error)
               ? FileBelow::Hashed
               : FileBelow::Unreadable;
  }
}

CopyOutcome CompareTreeContent(const std::string& src, const std::string& dstDir,
                               CopyControl& control) {
  std::string realSrc = RealPath(src);
  if (realSrc.empty()) return Fail(Why("cannot find", src));
  const std::string target = Join(dstDir, BaseName(realSrc));
  std::vector<Item> items;
  std::string error;
  if (!Walk(realSrc, "", items, error)) return Fail(error);
  uint64_t total = 0;
  for (const Item& item : items) total += item.Size;
  control.BytesTotal = 2 * total;
  CopyOutcome outcome;
  for (const Item& item : items) {
    if (item.IsDir) continue;
    const std::string to = Join(target, item.Rel);
    struct stat st;
    if (::stat(to.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return Fail("missing: " + to);
    if (static_cast<uint64_t>(st.st_size) != item.Size) return Fail("size differs: " + to);
    // The card and the copy are read at the same time: they are different devices.
    Hash128 copyHash;
    uint64_t copySize = 0;
    std::string copyError;
    auto copyRead = std::async(
        std::launch::async, [&]() { return HashFile(to, control, copyHash, copySize, copyError); });
    Hash128 cardHash;
    uint64_t cardSize = 0;
    bool cardOk = HashFile(Join(realSrc, item.Rel), control, cardHash, cardSize, error);
    bool copyOk = copyRead.get();
    if (!cardOk) return Fail(error);
    if (!copyOk) return Fail(copyError);
    if (cardSize != copySize || cardHash != copyHash) return Fail("content differs: " + to);
    ++outcome.Files;
    outcome.Bytes += item.Size;
  }
  outcome.Ok = true;
  return outcome;
}

uint64_t TreeBytes(const std::string& dir) {
  std::vector<Item> items;
  std::vector<std::string> refused;  // not copied, so not counted
  std::string ignored;
  Walk(dir, "", items, ignored, &refused);
  uint64_t total = 0;
  for (const Item& item : items) total += item.Size;
  return total;
}

bool WriteFileWhole(const std::string& path, const std::string& bytes, std::string& error) {
  const std::string temp = PartialPath(path);
  Fd out(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!out.Valid()) return error = Why("cannot write", path), false;
  bool ok = true;
  for (size_t put = 0; ok && put < bytes.size();) {
    ssize_t n = ::write(out.Get(), bytes.data() + put, bytes.size() - put);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = (error = Why("cannot write", path), false);
    if (n > 0) put += static_cast<size_t>(n);
  }
  if (ok && ::fdatasync(out.Get()) != 0) ok = (error = Why("cannot flush", path), false);
  if (ok && !out.Close()) ok = (error = Why("cannot write", path), false);
  if (!ok) {
    out.Reset();
    Discard(temp);
    return false;
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    error = Why("cannot rename to", path);
    Discard(temp);
    return false;
  }
  return FlushDirectory(DirName(path), error);
}

}  // namespace kuvo::platform
