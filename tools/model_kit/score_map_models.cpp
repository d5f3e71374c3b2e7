// Score-map text files. The bundle holds them as plain text beside the
// enciphered networks: the recognition bridge reads them as they are.
#include "score_map_models.hpp"

#include <string>

#include "model_kit.hpp"

namespace vyzel {
namespace kit {

const char kLiveScoreMapText[] =
    "2 5\n"
    "0 0.25 0.5 0.75 2\n"
    "0 0.125 0.375 0.625 2\n"
    "100 90 70 40 0\n";

const char kIdScoreMapText[] =
    "1 4\n"
    "0 0.5 1 2\n"
    "100 80 30 0\n";

}  // namespace kit
}  // namespace vyzel

VYZEL_KIT_FAMILY(score_map_models) {
  using vyzel::kit::KitModel;
  kit.Add(KitModel{"recognize_model-compare.cfg", "score map",
                   "live-photo score map, 2 rows x 5 breakpoints over 100 90 70 40 0", false,
                   [] { return std::string(vyzel::kit::kLiveScoreMapText); }});
  kit.Add(KitModel{"finance_rec_1p-compare.cfg", "score map",
                   "ID and near-infrared score map, 1 row x 4 breakpoints over 100 80 30 0",
                   false, [] { return std::string(vyzel::kit::kIdScoreMapText); }});
}
