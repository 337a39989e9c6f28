// Keeps the library non-empty until its first classes land.
namespace
{
[[maybe_unused]] int gSerializePlaceholder = 0;
}
