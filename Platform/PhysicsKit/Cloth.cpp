// Cloth (placeholder until the soft-body layer lands).
#include "Platform/PhysicsKit/KitInternal.h"

namespace PhysicsKit
{
void ClothDestroy(ClothImpl*)
{
}
} // namespace PhysicsKit
