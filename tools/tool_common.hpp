// What the command-line tools share: whole-file reads and writes, the
// "--name VALUE" option form, and the failure line.
#ifndef VYZEL_TOOLS_TOOL_COMMON_HPP_
#define VYZEL_TOOLS_TOOL_COMMON_HPP_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace vyzel {
namespace tools {

inline bool ReadFile(const std::string& path, std::vector<std::uint8_t>* data) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  data->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// Writes n bytes to path, replacing what was there.
inline bool WriteFile(const std::string& path, const void* data, std::size_t n) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(n));
  return static_cast<bool>(out.flush());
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
// its value, whatever that is; any other argument is positional when
// `allow_positional`, else the line is refused. False also for a name with
// no argument after it.
inline bool ParseOptions(int argc, char** argv, int first, std::initializer_list<const char*> names,
                         bool allow_positional, Options* out) {
  for (int i = first; i < argc; ++i) {
    const std::string arg = argv[i];
    bool named = false;
    for (const char* name : names) named = named || arg == name;
    if (named) {
      if (i + 1 >= argc) return false;
      out->values[arg] = argv[++i];
    } else if (allow_positional) {
      out->positional.push_back(arg);
    } else {
      return false;
    }
  }
  return true;
}

// Writes "<tool>: <message>" to standard error; returns the failure status.
inline int Fail(const char* tool, const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", tool, message.c_str());
  return 1;
}

}  // namespace tools
}  // namespace vyzel

#endif  // VYZEL_TOOLS_TOOL_COMMON_HPP_
