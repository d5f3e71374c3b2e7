// vyzel_model_kit: writes the fixture-model kit into a directory.
//
//   vyzel_model_kit [--tables ENCRYPT_CONTAINER] [--list] OUTDIR
//
// Enciphered files use the encrypt container made beside this build's
// built-in decrypt tables unless --tables names another. --list prints each
// file with what it computes.
#include <cstdio>
#include <string>

#include "model_kit.hpp"
#include "tool_common.hpp"

int main(int argc, char** argv) {
  vyzel::tools::Options options;
  bool list = false;
  std::vector<char*> args(argv, argv + argc);
  for (size_t i = 1; i < args.size();) {
    if (std::string(args[i]) == "--list") {
      list = true;
      args.erase(args.begin() + static_cast<long>(i));
    } else {
      ++i;
    }
  }
  if (!vyzel::tools::ParseOptions(static_cast<int>(args.size()), args.data(), 1, {"--tables"}, true,
                                  &options) ||
      options.positional.size() != 1) {
    std::fprintf(stderr, "usage: vyzel_model_kit [--tables ENCRYPT_CONTAINER] [--list] OUTDIR\n");
    return 2;
  }
  std::string error;
  if (!vyzel::kit::WriteKit(options.positional[0], options.get("--tables"), &error)) {
    return vyzel::tools::Fail("vyzel_model_kit", error);
  }
  if (list) {
    for (const vyzel::kit::KitModel& m : vyzel::kit::TheKit().models()) {
      std::printf("%s%s: %s\n", m.file.c_str(), m.enciphered ? " (enciphered)" : "",
                  m.computes.c_str());
    }
  }
  return 0;
}
