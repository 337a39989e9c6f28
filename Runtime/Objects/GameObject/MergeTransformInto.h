#pragma once
// Moves a transform's place in its parent and its children to another transform (used when the
// transforms of one GameObject are reduced to one).
class Transform;

// copyValues: the destination also takes the source's local position, rotation and scale.
void MergeTransformInto(Transform* source, Transform* destination, bool copyValues);
