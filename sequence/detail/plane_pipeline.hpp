#pragma once
// The walk of a target's planes through the stages that the night's configuration chooses, from the
// trace rows to the extraction, each plane read once.

#include <iosfwd>
#include <memory>
#include <vector>

#include "core/image.hpp"

namespace corvane::app::detail {

/// One stage of the planes' walk. Its console lines go to the stream it is given, which the driver
/// holds until the stages before it have printed theirs; a stop it throws is held likewise.
class PlaneStage {
 public:
  virtual ~PlaneStage() = default;
  /// Before the first plane.
  virtual void begin(std::ostream& out) { (void)out; }
  /// Plane n, changed in place. Returns false when the plane is to go no further: the stage then
  /// holds a stop that its `finish` throws, and the stages after it see no further plane.
  virtual bool apply(ImageI& plane, std::size_t n, std::ostream& out) = 0;
  /// After the last plane, once every stage before it has finished.
  virtual void finish(std::ostream& out) { (void)out; }
};

using PlaneStages = std::vector<std::unique_ptr<PlaneStage>>;

/// Takes every plane of `stack` once, in order, through `stages` in order, and then prints each
/// stage's lines in stage order, ending with the first stop that a stage held: the console and the
/// stops are those of the stages run one after the other over the whole stack. A stage that stops on
/// some plane stops nothing at once: the planes go on through the stages before it, whose lines and
/// stops come first. The first stage prints as it goes. The stack is used up.
void run_plane_stages(FrameStack& stack, const PlaneStages& stages, std::ostream& out);

}  // namespace corvane::app::detail
