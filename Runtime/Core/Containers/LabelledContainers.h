/*
 * Aliases for the standard containers that fix the allocator to stl_allocator with a label chosen
 * at compile time, kMemSTL unless given; being aliases, they add no behaviour of their own.
 */
#pragma once
// Standard containers bound to one memory label through the labelled allocator.
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Runtime/Core/Containers/StlAllocator.h"

namespace core
{
template <class T, MemoryLabel Label = kMemSTL> using vector = std::vector<T, stl_allocator<T, Label>>;
template <class T, MemoryLabel Label = kMemSTL> using deque = std::deque<T, stl_allocator<T, Label>>;
template <class T, MemoryLabel Label = kMemSTL> using list = std::list<T, stl_allocator<T, Label>>;
// Label comes before Compare, so a custom order must spell out the label as well.
template <class T, MemoryLabel Label = kMemSTL, class Compare = std::less<T>>
using set = std::set<T, Compare, stl_allocator<T, Label>>;
template <class T, MemoryLabel Label = kMemSTL, class Compare = std::less<T>>
using multiset = std::multiset<T, Compare, stl_allocator<T, Label>>;
// The standard requires the allocator's value type to match the element type, which for maps is
// the pair with a const key.
template <class K, class V, MemoryLabel Label = kMemSTL, class Compare = std::less<K>>
using map = std::map<K, V, Compare, stl_allocator<std::pair<const K, V>, Label>>;
template <class K, class V, MemoryLabel Label = kMemSTL, class Compare = std::less<K>>
using multimap = std::multimap<K, V, Compare, stl_allocator<std::pair<const K, V>, Label>>;
template <class K, class V, MemoryLabel Label = kMemSTL, class Hash = std::hash<K>,
          class Equal = std::equal_to<K>>
using unordered_map = std::unordered_map<K, V, Hash, Equal, stl_allocator<std::pair<const K, V>, Label>>;
template <class T, MemoryLabel Label = kMemSTL, class Hash = std::hash<T>, class Equal = std::equal_to<T>>
using unordered_set = std::unordered_set<T, Hash, Equal, stl_allocator<T, Label>>;
} // namespace core
