// The score maps of the kit: the two score-map text files of the model
// bundle, with hand-computed scores. Every breakpoint, score and listed
// cosine is a short binary fraction, so the listed scores come out exactly.
#ifndef VYZEL_TOOLS_MODEL_KIT_SCORE_MAP_MODELS_HPP_
#define VYZEL_TOOLS_MODEL_KIT_SCORE_MAP_MODELS_HPP_

namespace vyzel {
namespace kit {

// "recognize_model-compare.cfg", the live-photo map: two rows of five
// breakpoints over the scores 100, 90, 70, 40, 0.
extern const char kLiveScoreMapText[];
// "finance_rec_1p-compare.cfg", the map of ID and near-infrared photos: one
// row of four breakpoints over the scores 100, 80, 30, 0.
extern const char kIdScoreMapText[];

// A cosine, the row it is mapped through and the score it gets.
struct KitScore {
  float cosine;
  int row;
  float score;
};

// The cosine becomes the distance 1 - cosine, which lies on the straight
// line between the two breakpoints around it.
constexpr KitScore kLiveScores[] = {
    {1.0f, 0, 100.0f},    // distance 0: the first breakpoint
    {0.625f, 0, 80.0f},   // 0.375: halfway from 0.25 (90) to 0.5 (70)
    {0.25f, 0, 40.0f},    // 0.75: a breakpoint
    {-1.0f, 0, 0.0f},     // 2: the last breakpoint
    {0.75f, 1, 80.0f},    // row 1, 0.25: halfway from 0.125 (90) to 0.375 (70)
    {0.5f, 1, 55.0f},     // row 1, 0.5: halfway from 0.375 (70) to 0.625 (40)
};
constexpr KitScore kIdScores[] = {
    {1.0f, 0, 100.0f},   // distance 0
    {0.75f, 0, 90.0f},   // 0.25: halfway from 0 (100) to 0.5 (80)
    {0.25f, 0, 55.0f},   // 0.75: halfway from 0.5 (80) to 1 (30)
    {-0.5f, 0, 15.0f},   // 1.5: halfway from 1 (30) to 2 (0)
};

}  // namespace kit
}  // namespace vyzel

#endif  // VYZEL_TOOLS_MODEL_KIT_SCORE_MAP_MODELS_HPP_
