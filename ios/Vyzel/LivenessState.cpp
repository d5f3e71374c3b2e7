/*
 * Unpacks the core's flat liveness record into separate fields by fixed position, with nonzero
 * flags read as true; a null or short record leaves the earlier state unchanged.
 */
#include "Vyzel/LivenessState.hpp"

namespace vyzel {
namespace ios {

void LivenessState::setFromRecord(const int* record, size_t count) {
  if (record == nullptr || count < kRecordSize) return;
  isLiveEye_ = record[0] != 0;
  leftEyeStatus_ = record[1];
  rightEyeStatus_ = record[2];
  isLiveMouth_ = record[3] != 0;
  mouthStatus_ = record[4];
  isLiveYawLeft_ = record[5] != 0;
  isLiveYawRight_ = record[6] != 0;
  yawAngles_ = record[7];
  isLivePitchUp_ = record[8] != 0;
  isLivePitchDown_ = record[9] != 0;
  pitchAngles_ = record[10];
}

}  // namespace ios
}  // namespace vyzel
