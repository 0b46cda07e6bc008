// Growable arrays, integer-keyed hash maps and lists, all allocating through the
// memory manager. Thin aliases over the standard containers: the behaviour the
// runtime needs is theirs, only the allocation source differs.
#pragma once
#include <cstdint>
#include <forward_list>
#include <list>
#include <memory>
#include <unordered_map>
#include <vector>

#include "core/memory.h"

// Growable array of records (cARRAY_STRUCTURE).
template <class T>
using CArray = std::vector<T, MemAllocator<T>>;

// Growable array of owned objects (cARRAY_CLASS): elements are deleted with the array.
template <class T>
struct MemDelete {
  void operator()(T* p) const {
    if (p) {
      p->~T();
      MemFree(p);
    }
  }
};
template <class T>
using MemOwned = std::unique_ptr<T, MemDelete<T>>;
template <class T>
using CArrayOwned = CArray<MemOwned<T>>;

template <class T, class... Args>
MemOwned<T> MemNew(Args&&... args) {
  void* p = MemAlloc(sizeof(T), "MemNew", 0, false);
  if (!p) throw std::bad_alloc();
  return MemOwned<T>(new (p) T(std::forward<Args>(args)...));
}

// Hash map keyed by integer (Platform/Hash).
template <class V>
using CIntHash = std::unordered_map<int64_t, V, std::hash<int64_t>, std::equal_to<int64_t>,
                                    MemAllocator<std::pair<const int64_t, V>>>;

// Doubly and singly linked lists (Platform/List, Platform/SLinkedList).
template <class T>
using CList = std::list<T, MemAllocator<T>>;
template <class T>
using CSList = std::forward_list<T, MemAllocator<T>>;
