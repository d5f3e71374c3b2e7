#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FaceLiveness/Logic/ZQFaceLivenessLogic.hpp"
#include "FaceLiveness/Manager/OXAFaceLivenessManager.hpp"
#include "ios/FaceLiveness/liveness_script.hpp"

namespace vyzel {
namespace ios {
namespace {

class LivenessManager : public script::LivenessScript {
 protected:
  static OXAFaceLivenessManager& manager() { return OXAFaceLivenessManager::sharedInstance(); }
  void ManagerFrame(int64_t code) {
    next_ = {code == 0 ? script::GoodFace() : nullptr, code == 0 ? script::Idle() : nullptr, code,
             true};
    manager().livenessStratrgyWithImage(frame_, script::Preview(), script::Detect(), Block());
  }
};

TEST_F(LivenessManager, ForwardsTheRunAndItsSoundSwitch) {
  ASSERT_TRUE(manager().enableSound());  // as allocated

  manager().livenesswithList(std::vector<int64_t>{2}, true, 0);
  EXPECT_EQ(logic().liveActionList(), std::vector<int64_t>{2});
  manager().reset();
  EXPECT_FALSE(logic().notFirstLoad());

  // The switch reaches the logic with each frame: the start sound is
  // silent, the announcement audible.
  manager().setEnableSound(false);
  ManagerFrame(0);
  EXPECT_FALSE(logic().enableSound());
  clock_.Advance(1.25);
  manager().setEnableSound(true);
  ManagerFrame(0);
  EXPECT_TRUE(logic().enableSound());
  EXPECT_EQ(Take(), (std::vector<int64_t>{19, 37, 22}));
  ASSERT_EQ(sounds_.played.size(), 2u);
  EXPECT_EQ(sounds_.played[0].name, "moveface");
  EXPECT_EQ(sounds_.played[0].volume, 0.0f);
  EXPECT_EQ(sounds_.played[1].name, "turn_right");
  EXPECT_EQ(sounds_.played[1].volume, 1.0f);

  // A silent sound still has to end before the flow goes on.
  manager().reset();
  manager().setEnableSound(false);
  ManagerFrame(0);
  clock_.Advance(0.5);
  ManagerFrame(0);
  EXPECT_EQ(Take(), std::vector<int64_t>{19});
  manager().setEnableSound(true);
}

}  // namespace
}  // namespace ios
}  // namespace vyzel
