// The sample skinned model "walker", built in code with cal3d's core classes and written with its
// saver: a skeleton of four bones ("root", "body", "head", "arm_r"), a body mesh (body and right
// arm boxes, one submesh), a head mesh and 40 animations of one second that swing the arm.
// Geometry is given as it is drawn (engine axes) and stored in the axes cal3d's files use. The
// sample hero is the walker with a fifth bone, "grip_r" (child of "arm_r", at the arm's end), where
// the hero holds its weapon; it shares the walker's meshes and animations.
#pragma once

#include <string>

namespace SkinTool {

// Writes walker.csf, walker_body.cmf, walker_head.cmf and anim_00.caf .. anim_39.caf into
// `folder` (which must exist); false, with a message on standard error, when a file fails.
bool WriteSampleWalker(const std::string& folder);
// Writes the hero's skeleton, hero.csf, into `folder` (which must exist); false, with a message on
// standard error, when it fails.
bool WriteSampleHero(const std::string& folder);

// Writes skin_grid.cmf into `folder` (which must exist): a flat grid of 5,120 triangles on the
// walker's root bone, the dense skinned mesh the decal tests reach with one decal; false, with a
// message on standard error, when it fails.
bool WriteSkinGrid(const std::string& folder);

} // namespace SkinTool
