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
  static const char kUsage[] = "usage: vyzel_model_kit [--tables ENCRYPT_CONTAINER] [--list] OUTDIR\n";
  if (vyzel::tools::AsksForHelp(argc, argv)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (!vyzel::tools::ParseOptions(argc, argv, 1, {"--tables"}, {"--list"}, true, &options) ||
      options.positional.size() != 1) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const bool list = options.has("--list");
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
