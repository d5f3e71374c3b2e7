// What the command-line tools share: bounded whole-file reads, writes that
// replace their target only once complete, the check that an output is
// none of the inputs, the "--name VALUE" option form, and the failure line.
//
// Nothing here throws: every fault comes back as false with a message that
// names the path and the reason.
#ifndef VYZEL_TOOLS_TOOL_COMMON_HPP_
#define VYZEL_TOOLS_TOOL_COMMON_HPP_

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <map>
#include <new>
#include <string>
#include <vector>

namespace vyzel {
namespace tools {

// "<what> <path>: <reason of errno>".
inline std::string Because(const char* what, const std::string& path, int error) {
  return std::string(what) + " " + path + ": " + std::strerror(error);
}

// Reads the whole file at `path` into `data`, at most `limit` bytes. False,
// with `*error` saying why, for a path that cannot be opened or read (a
// directory among them) and for a file of more than `limit` bytes. Pipes and
// devices are read to their end too, so that a key can come from a process
// substitution.
inline bool ReadFile(const std::string& path, std::size_t limit, std::vector<std::uint8_t>* data,
                     std::string* error) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = Because("cannot read", path, errno);
    return false;
  }
  struct stat st;
  const int why_not = ::fstat(fd, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : 0;
  if (why_not != 0) {
    ::close(fd);
    *error = Because("cannot read", path, why_not);
    return false;
  }
  std::vector<std::uint8_t> bytes;
  bool ok = true;
  int why = 0;
  try {
    if (S_ISREG(st.st_mode) && st.st_size > 0 &&
        static_cast<unsigned long long>(st.st_size) <= limit) {
      bytes.reserve(static_cast<std::size_t>(st.st_size));
    }
    std::uint8_t chunk[1 << 16];
    for (;;) {
      const ssize_t got = ::read(fd, chunk, sizeof(chunk));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        why = errno;
        ok = false;
        break;
      }
      if (got == 0) break;
      if (static_cast<std::size_t>(got) > limit - bytes.size()) {
        ok = false;
        break;
      }
      bytes.insert(bytes.end(), chunk, chunk + got);
    }
  } catch (const std::bad_alloc&) {
    why = ENOMEM;
    ok = false;
  }
  ::close(fd);
  if (!ok) {
    *error = why != 0 ? Because("cannot read", path, why)
                      : path + " is larger than " + std::to_string(limit) + " bytes";
    return false;
  }
  data->swap(bytes);
  return true;
}

// The file a path names, or would name once created: the device and inode
// of the file itself when it exists, else those of its directory and the
// last path component. Two paths with the same identity reach one file.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  std::string name;  // empty when the file exists
  bool known = false;

  bool operator==(const FileIdentity& o) const {
    return known && o.known && device == o.device && inode == o.inode && name == o.name;
  }
};

inline FileIdentity IdentityOf(const std::string& path) {
  FileIdentity id;
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) {
    id.device = st.st_dev;
    id.inode = st.st_ino;
    id.known = true;
    return id;
  }
  const std::size_t slash = path.find_last_of('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  id.name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (!id.name.empty() && id.name != "." && id.name != ".." && ::stat(dir.c_str(), &st) == 0) {
    id.device = st.st_dev;
    id.inode = st.st_ino;
    id.known = true;
  }
  return id;
}

inline bool SameFile(const std::string& a, const std::string& b) {
  return a == b || IdentityOf(a) == IdentityOf(b);
}

// False with `*error` set when `output` is the same file as one of
// `inputs` (by device and inode, so that another spelling of a path or a
// hard link is caught too).
inline bool OutputIsNoInput(const std::string& output, const std::vector<std::string>& inputs,
                            std::string* error) {
  for (const std::string& input : inputs) {
    if (!input.empty() && SameFile(output, input)) {
      *error = "the output " + output + " is the same file as the input " + input;
      return false;
    }
  }
  return true;
}

// How a written file may be read by others.
enum class Access {
  kShared,   // as the umask allows, like any new file
  kPrivate,  // owner only: keys and encrypt tables
};

// Writes `n` bytes to a new temporary file beside `path` and renames it over
// `path` once every byte is written and flushed to disk. On any failure the
// temporary is removed and `path` is left as it was. False with `*error`
// naming `path` and the reason.
inline bool WriteFileAtomically(const std::string& path, const void* data, std::size_t n,
                                Access access, std::string* error) {
  // A write past a file-size limit must fail like any other, not end the
  // process with the temporary left behind.
  std::signal(SIGXFSZ, SIG_IGN);
  std::string templ = path + ".tmp.XXXXXX";
  std::vector<char> name(templ.begin(), templ.end());
  name.push_back('\0');
  const int fd = ::mkstemp(name.data());
  if (fd < 0) {
    *error = Because("cannot write", path, errno);
    return false;
  }
  const std::string tmp(name.data());
  int why = 0;
  if (access == Access::kShared) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    if (::fchmod(fd, 0666 & ~mask) != 0) why = errno;
  }
  const auto* p = static_cast<const std::uint8_t*>(data);
  std::size_t left = n;
  while (why == 0 && left > 0) {
    const ssize_t put = ::write(fd, p, left);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      why = put < 0 ? errno : EIO;
      break;
    }
    p += put;
    left -= static_cast<std::size_t>(put);
  }
  if (why == 0 && ::fsync(fd) != 0) why = errno;
  if (::close(fd) != 0 && why == 0) why = errno;
  if (why == 0 && std::rename(tmp.c_str(), path.c_str()) != 0) why = errno;
  if (why != 0) {
    ::unlink(tmp.c_str());
    *error = Because("cannot write", path, why);
    return false;
  }
  return true;
}

// The named options and the other arguments of a command line.
struct Options {
  std::map<std::string, std::string> values;  // the last value given for each name
  std::vector<std::string> positional;

  bool has(const std::string& name) const { return values.count(name) != 0; }
  // The value given for name, or "" when it was not given.
  std::string get(const std::string& name) const {
    const auto it = values.find(name);
    return it == values.end() ? std::string() : it->second;
  }
};

// Reads argv[first] onward. Each of `names` takes the argument after it as
// its value, whatever that is; each of `flags` stands alone (its value is
// ""). Any other argument is positional when `allow_positional` and it does
// not start with "--" (an unknown option is never taken for a file name),
// else the line is refused. False also for a name with no argument after it.
inline bool ParseOptions(int argc, char** argv, int first, std::initializer_list<const char*> names,
                         std::initializer_list<const char*> flags, bool allow_positional,
                         Options* out) {
  for (int i = first; i < argc; ++i) {
    const std::string arg = argv[i];
    bool named = false, flag = false;
    for (const char* name : names) named = named || arg == name;
    for (const char* name : flags) flag = flag || arg == name;
    if (named) {
      if (i + 1 >= argc) return false;
      out->values[arg] = argv[++i];
    } else if (flag) {
      out->values[arg] = std::string();
    } else if (allow_positional && arg.compare(0, 2, "--") != 0) {
      out->positional.push_back(arg);
    } else {
      return false;
    }
  }
  return true;
}

// True when any argument asks for the usage.
inline bool AsksForHelp(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return true;
  }
  return false;
}

// Writes "<tool>: <message>" to standard error; returns the failure status.
inline int Fail(const char* tool, const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", tool, message.c_str());
  return 1;
}

}  // namespace tools
}  // namespace vyzel

#endif  // VYZEL_TOOLS_TOOL_COMMON_HPP_
