// The load-once step of the bridge classes: each model they load sits
// behind a flag of its own, set after the load call whether or not the
// model file was there, so a file added later is not looked for again.
#ifndef VYZEL_IOS_UTILS_LOADONCE_HPP_
#define VYZEL_IOS_UTILS_LOADONCE_HPP_

namespace vyzel {
namespace ios {

// Runs `load` unless `inited` is set, then sets it.
template <class Load>
void LoadOnce(bool& inited, Load load) {
  if (inited) return;
  load();
  inited = true;
}

}  // namespace ios
}  // namespace vyzel

#endif  // VYZEL_IOS_UTILS_LOADONCE_HPP_
