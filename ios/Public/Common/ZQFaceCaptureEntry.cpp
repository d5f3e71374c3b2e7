/*
 * Empties the shared FaceVerifier's tracked faces, which both capture flows rely on.
 */
#include "Public/Common/ZQFaceCaptureEntry.hpp"

#include "Vyzel/FaceVerifier.hpp"

namespace vyzel {
namespace ios {

void ZQFaceCaptureEntry::startInitial() { FaceVerifier::sharedInstance().clearTrackedFaces(); }

}  // namespace ios
}  // namespace vyzel
