#pragma once
// Forgiving helpers over the standard containers: dictionary reads with fallbacks, index reads that
// log instead of failing, predicate searches, fixed-length arrays used as most-recent-first lists,
// removal that also destroys the removed elements, order-sensitive equality and a few string-list
// operations. Stateless and unsynchronised: they run on the caller's thread.
//
// Receivers, one rule for all:
// - An array (fixed length) is a std::span<T>: the array operations never change its length. Pass
//   std::span(vec) or std::span(arr). A span is never absent; an empty span takes the absent
//   array's place, so Add of an empty span gives a one-element vector.
// - A list or queue is passed by pointer (std::vector<T>*, std::queue<T>*): null is the absent
//   list, which these operations treat as the text of each operation says (Get logs count -1).
// - A dictionary (std::unordered_map or std::map) is passed by reference: it must be present.
// - Elements: an absent element is a null pointer-like value (raw or smart pointer, optional);
//   equality is the element's own operator==, under which null equals only null.
// - Operations with a `destroy` flag need Destroyable elements (an IDestroyable pointer, or
//   anything with Destroy()); present removed elements get Destroy() called on them.
#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <map>
#include <queue>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/Export.h"

namespace framework::ExtendMethodsCore {

namespace detail {

// Warning lines of the index reads, through the debug logger.
TOMEVA_API void LogIndexOutOfRange(int count, int index);
TOMEVA_API void LogArrayNullOrEmpty(int index);
// Ordinal comparison ignoring case (per code point, invariant simple upper-casing). Bytes that are
// not valid UTF-8 compare as they are.
TOMEVA_API bool EqualsOrdinalIgnoreCase(std::string_view a, std::string_view b);
// The platform's lower-casing, per code point; invalid UTF-8 bytes are kept unchanged.
TOMEVA_API std::string ToLowerText(std::string_view s);

template <class T>
concept PointerDestroyable = requires(T& v) {
    v->Destroy();
    static_cast<bool>(v);
};
template <class T>
concept ValueDestroyable = !PointerDestroyable<T> && requires(T& v) { v.Destroy(); };

template <class T>
void DestroyIfPresent(T& v) {
    if constexpr (PointerDestroyable<T>) {
        if (static_cast<bool>(v)) v->Destroy();
    } else {
        v.Destroy();
    }
}

inline int Count(std::size_t n) { return n > INT32_MAX ? INT32_MAX : static_cast<int>(n); }

template <class M>
concept Dictionary = requires(const M& m, const typename M::key_type& k) {
    typename M::mapped_type;
    m.find(k);
    m.end();
};

template <class M>
concept StringKeyDictionary = Dictionary<M> && std::is_same_v<typename M::key_type, std::string>;

}  // namespace detail

// An IDestroyable-like element: see the header comment.
template <class T>
concept Destroyable = detail::PointerDestroyable<T> || detail::ValueDestroyable<T>;

// ---------------------------------------------------------------- dictionaries

// The value under key, or V's default when the key is missing.
template <detail::Dictionary M>
typename M::mapped_type Get(const M& dict, const typename M::key_type& key) {
    auto it = dict.find(key);
    return it != dict.end() ? it->second : typename M::mapped_type{};
}

// The value under key, or def.
template <detail::Dictionary M>
typename M::mapped_type Get(const M& dict, const typename M::key_type& key, const typename M::mapped_type& def) {
    auto it = dict.find(key);
    return it != dict.end() ? it->second : def;
}

// With ignoreCase, the value of the first entry in enumeration order whose key equals key under
// ordinal comparison ignoring case (costs a walk over the dictionary); else def.
template <detail::StringKeyDictionary M>
typename M::mapped_type Get(const M& dict, const std::string& key, const typename M::mapped_type& def,
                            bool ignoreCase) {
    if (!ignoreCase) return Get(dict, key, def);
    for (const auto& [k, v] : dict)
        if (detail::EqualsOrdinalIgnoreCase(k, key)) return v;
    return def;
}

// As above with V's default as fallback. Only a real bool selects this form, and not for
// dictionaries of bool, where Get(dict, key, true) is the def form.
template <detail::StringKeyDictionary M, std::same_as<bool> B>
    requires(!std::is_same_v<typename M::mapped_type, bool>)
typename M::mapped_type Get(const M& dict, const std::string& key, B ignoreCase) {
    return Get(dict, key, typename M::mapped_type{}, ignoreCase);
}

// The value under key; a missing key gets a value-initialised V, stored and returned.
template <detail::Dictionary M>
typename M::mapped_type& GetDefault(M& dict, const typename M::key_type& key) {
    return dict.try_emplace(key).first->second;
}

// The value under key; a missing key gets func()'s result, stored and returned.
template <detail::Dictionary M, class F>
    requires std::is_invocable_r_v<typename M::mapped_type, F&>
typename M::mapped_type& GetDefault(M& dict, const typename M::key_type& key, F&& func) {
    auto it = dict.find(key);
    if (it != dict.end()) return it->second;
    return dict.emplace(key, func()).first->second;
}

// Stores val under key, replacing an existing value.
template <detail::Dictionary M, class V>
void Set(M& dict, const typename M::key_type& key, V&& val) {
    dict.insert_or_assign(key, std::forward<V>(val));
}

// ---------------------------------------------------------------- arrays (std::span)

// The element, or T's default with the warning "Index out of range, count:[n], index:[i]".
template <class T, std::size_t E>
std::remove_cv_t<T> Get(std::span<T, E> arr, int index) {
    if (index >= 0 && static_cast<std::size_t>(index) < arr.size()) return arr[static_cast<std::size_t>(index)];
    detail::LogIndexOutOfRange(detail::Count(arr.size()), index);
    return std::remove_cv_t<T>{};
}

// The element at index clamped into the array; T's default with a warning for an empty array.
template <class T, std::size_t E>
std::remove_cv_t<T> GetClamp(std::span<T, E> arr, int index) {
    if (arr.empty()) {
        detail::LogArrayNullOrEmpty(index);
        return std::remove_cv_t<T>{};
    }
    if (index < 0) return arr.front();
    if (static_cast<std::size_t>(index) >= arr.size()) return arr.back();
    return arr[static_cast<std::size_t>(index)];
}

// First index in [max(start, 0), min(end, length)) whose element satisfies match, else -1.
template <class T, std::size_t E, class Match>
    requires std::predicate<Match&, const T&>
int FindIndex(std::span<T, E> arr, int start, int end, Match&& match) {
    int stop = end < detail::Count(arr.size()) ? end : detail::Count(arr.size());
    for (int i = start > 0 ? start : 0; i < stop; ++i)
        if (match(arr[static_cast<std::size_t>(i)])) return i;
    return -1;
}

template <class T, std::size_t E, class Match>
    requires std::predicate<Match&, const T&>
int FindIndex(std::span<T, E> arr, int start, Match&& match) {
    return FindIndex(arr, start, detail::Count(arr.size()), match);
}

template <class T, std::size_t E, class Match>
    requires std::predicate<Match&, const T&>
int FindIndex(std::span<T, E> arr, Match&& match) {
    return FindIndex(arr, 0, detail::Count(arr.size()), match);
}

// Last index whose element satisfies match, else -1.
template <class T, std::size_t E, class Match>
    requires std::predicate<Match&, const T&>
int FindLastIndex(std::span<T, E> arr, Match&& match) {
    for (int i = detail::Count(arr.size()) - 1; i >= 0; --i)
        if (match(arr[static_cast<std::size_t>(i)])) return i;
    return -1;
}

// Calls call on the first count elements (all for a negative or too large count), in order,
// stopping after the first call that returns true.
template <class T, std::size_t E, class Call>
    requires std::predicate<Call&, T&>
void Foreach(std::span<T, E> arr, Call&& call, int count = -1) {
    std::size_t n = count < 0 || static_cast<std::size_t>(count) > arr.size() ? arr.size()
                                                                               : static_cast<std::size_t>(count);
    for (std::size_t i = 0; i < n; ++i)
        if (call(arr[i])) return;
}

// True when some element equals element.
template <class T, std::size_t E>
bool Contains(std::span<T, E> arr, const std::type_identity_t<std::remove_cv_t<T>>& element) {
    for (const auto& e : arr)
        if (e == element) return true;
    return false;
}

// A new array with the same elements (shallow copy).
template <class T, std::size_t E>
std::vector<std::remove_cv_t<T>> SimpleClone(std::span<T, E> arr) {
    return {arr.begin(), arr.end()};
}

// A new array one longer with element at the end; arr is not changed.
template <class T, std::size_t E>
std::vector<std::remove_cv_t<T>> Add(std::span<T, E> arr, const std::type_identity_t<std::remove_cv_t<T>>& element) {
    std::vector<std::remove_cv_t<T>> out;
    out.reserve(arr.size() + 1);
    out.assign(arr.begin(), arr.end());
    out.push_back(element);
    return out;
}

// A copy one shorter without the first occurrence of element, or a copy of arr when element is
// missing. The elements after the occurrence are shifted down inside arr itself first, so arr
// ends with its last element twice.
template <class T, std::size_t E>
    requires(!std::is_const_v<T>)
std::vector<T> Remove(std::span<T, E> arr, const std::type_identity_t<T>& element) {
    std::size_t n = arr.size();
    std::size_t i = 0;
    while (i < n && !(arr[i] == element)) ++i;
    if (i == n) return {arr.begin(), arr.end()};
    for (; i + 1 < n; ++i) arr[i] = arr[i + 1];
    return {arr.begin(), arr.begin() + static_cast<std::ptrdiff_t>(n - 1)};
}

// Element enters at index 0; every element moves one up and the last drops out.
template <class T, std::size_t E>
    requires(!std::is_const_v<T>)
void Push(std::span<T, E> arr, std::type_identity_t<T> element) {
    if (arr.empty()) return;
    for (std::size_t i = arr.size() - 1; i > 0; --i) arr[i] = std::move(arr[i - 1]);
    arr[0] = std::move(element);
}

// Moves element to index 0 when it is among the first tail elements (false), else inserts it at
// 0 over the element at tail, shifting 0..tail-1 up (true). A negative tail means length - 1; a
// tail at or past the length is treated as length - 1 too. An empty array gives false.
template <class T, std::size_t E>
    requires(!std::is_const_v<T>)
bool PushDistinct(std::span<T, E> arr, std::type_identity_t<T> element, int tail) {
    if (arr.empty()) return false;
    std::size_t last = arr.size() - 1;
    std::size_t t = tail < 0 || static_cast<std::size_t>(tail) > last ? last : static_cast<std::size_t>(tail);
    std::size_t found = 0;
    while (found < t && !(arr[found] == element)) ++found;
    bool inserted = found == t;  // not found: the element at t is overwritten
    for (std::size_t i = found; i > 0; --i) arr[i] = std::move(arr[i - 1]);
    arr[0] = std::move(element);
    return inserted;
}

// Every slot reset to T's default; the array keeps its length.
template <class T, std::size_t E>
    requires(!std::is_const_v<T>)
void Clear(std::span<T, E> arr) {
    for (auto& e : arr) e = T{};
}

// With destroy, Destroy() on each present element in index order first; then every slot reset.
template <Destroyable T, std::size_t E>
void Clear(std::span<T, E> arr, bool destroy) {
    if (destroy)
        for (auto& e : arr) detail::DestroyIfPresent(e);
    for (auto& e : arr) e = T{};
}

// The same array, reversed in place.
template <class T, std::size_t E>
    requires(!std::is_const_v<T>)
std::span<T, E> Reverse(std::span<T, E> arr) {
    for (std::size_t i = 0, j = arr.size(); i + 1 < j; ++i, --j) std::swap(arr[i], arr[j - 1]);
    return arr;
}

// Same length and equal elements in the same order (the same storage is trivially equal).
template <class T, std::size_t E, class U, std::size_t F>
bool SequenceEqual(std::span<T, E> arr, std::span<U, F> arr1) {
    if (arr.size() != arr1.size()) return false;
    if (static_cast<const void*>(arr.data()) == static_cast<const void*>(arr1.data())) return true;
    for (std::size_t i = 0; i < arr.size(); ++i)
        if (!(arr[i] == arr1[i])) return false;
    return true;
}

// ---------------------------------------------------------------- lists and queues (pointers)

// The element, or T's default with the warning "Index out of range, count:[n], index:[i]"
// (count -1 for an absent list).
template <class T>
T Get(const std::vector<T>* list, int index) {
    if (list && index >= 0 && static_cast<std::size_t>(index) < list->size())
        return (*list)[static_cast<std::size_t>(index)];
    detail::LogIndexOutOfRange(list ? detail::Count(list->size()) : -1, index);
    return T{};
}

// First element satisfying match, or T's default (also for an absent list).
template <class T, class Match>
    requires std::predicate<Match&, const T&>
T Find(const std::vector<T>* list, Match&& match) {
    if (list)
        for (const auto& e : *list)
            if (match(e)) return e;
    return T{};
}

// A new list of all elements satisfying match, in order; never absent.
template <class T, class Match>
    requires std::predicate<Match&, const T&>
std::vector<T> FindAll(const std::vector<T>* list, Match&& match) {
    std::vector<T> out;
    if (list)
        for (const auto& e : *list)
            if (match(e)) out.push_back(e);
    return out;
}

// First index satisfying match, else -1 (also for an absent list).
template <class T, class Match>
    requires std::predicate<Match&, const T&>
int FindIndex(const std::vector<T>* list, Match&& match) {
    if (!list) return -1;
    return FindIndex(std::span<const T>(*list), match);
}

// The same list, reversed in place; null stays null.
template <class T>
std::vector<T>* Reverse(std::vector<T>* list) {
    if (list) Reverse(std::span<T>(*list));
    return list;
}

// The same list (or both absent) gives true, one absent false; else pairwise equality in order.
template <class T>
bool SequenceEqual(const std::vector<T>* list, const std::vector<T>* list1) {
    if (list == list1) return true;
    if (!list || !list1) return false;
    return SequenceEqual(std::span<const T>(*list), std::span<const T>(*list1));
}

// With destroy, Destroy() on each present element in index order; then the list is emptied.
template <Destroyable T>
void Clear(std::vector<T>* list, bool destroy) {
    if (!list || list->empty()) return;
    if (destroy)
        for (auto& e : *list) detail::DestroyIfPresent(e);
    list->clear();
}

// With destroy the elements are taken from the front one by one and each present one destroyed.
template <Destroyable T, class C>
void Clear(std::queue<T, C>* queue, bool destroy) {
    if (!queue || queue->empty()) return;
    if (!destroy) {
        *queue = std::queue<T, C>();
        return;
    }
    while (!queue->empty()) {
        T e = std::move(queue->front());
        queue->pop();
        detail::DestroyIfPresent(e);
    }
}

// Removes the first occurrence of item and tells whether it did. With destroy, a present item is
// destroyed whether or not it was in the list (not for an absent or empty list).
template <Destroyable T>
bool Remove(std::vector<T>* list, std::type_identity_t<T> item, bool destroy) {
    if (!list || list->empty()) return false;
    bool removed = false;
    for (auto it = list->begin(); it != list->end(); ++it) {
        if (*it == item) {
            list->erase(it);
            removed = true;
            break;
        }
    }
    if (destroy) detail::DestroyIfPresent(item);
    return removed;
}

// Removes the element at index (then destroys it); an index outside the list does nothing.
template <Destroyable T>
void RemoveAt(std::vector<T>* list, int index, bool destroy) {
    if (!list || index < 0 || static_cast<std::size_t>(index) >= list->size()) return;
    T e = std::move((*list)[static_cast<std::size_t>(index)]);
    list->erase(list->begin() + index);
    if (destroy) detail::DestroyIfPresent(e);
}

// Removes count elements from index (a negative index is 0), last first, destroying each.
template <Destroyable T>
void RemoveRange(std::vector<T>* list, int index, int count, bool destroy) {
    if (!list || list->empty() || count <= 0) return;
    std::int64_t from = index < 0 ? 0 : index;
    std::int64_t end = std::min<std::int64_t>(from + count, static_cast<std::int64_t>(list->size()));
    for (std::int64_t i = end - 1; i >= from; --i) {
        T e = std::move((*list)[static_cast<std::size_t>(i)]);
        list->erase(list->begin() + static_cast<std::ptrdiff_t>(i));
        if (destroy) detail::DestroyIfPresent(e);
    }
}

// Removes every element satisfying match, keeping the order of the rest, and returns how many.
// Removed present elements are destroyed at once when destroy is set. If match or Destroy()
// throws, the elements already removed stay removed, the rest are kept, and the error goes on.
template <Destroyable T, class Match>
    requires std::predicate<Match&, const T&>
int RemoveAll(std::vector<T>* list, Match&& match, bool destroy) {
    if constexpr (requires { static_cast<bool>(match); }) {
        if (!static_cast<bool>(match)) return 0;  // an empty std::function or null pointer
    }
    if (!list || list->empty()) return 0;
    std::vector<T>& l = *list;
    std::size_t kept = 0, i = 0;
    // Compacts the kept elements and cuts the list, also when an element's check throws.
    auto finish = [&](std::size_t next) {
        for (std::size_t j = next; j < l.size(); ++j, ++kept)
            if (j != kept) l[kept] = std::move(l[j]);
        int removed = detail::Count(l.size() - kept);
        while (l.size() > kept) l.pop_back();
        return removed;
    };
    bool dropping = false;  // the element at i matched: it counts as removed even if Destroy() throws
    try {
        for (; i < l.size(); ++i) {
            dropping = false;
            if (!match(std::as_const(l[i]))) {
                if (i != kept) l[kept] = std::move(l[i]);
                ++kept;
            } else {
                dropping = true;
                if (destroy) detail::DestroyIfPresent(l[i]);
            }
        }
    } catch (...) {
        finish(dropping ? i + 1 : i);
        throw;
    }
    return finish(l.size());
}

// ---------------------------------------------------------------- string collections

// True when some entry equals value (ordinally, or ignoring case).
TOMEVA_API bool Contains(std::span<const std::string> arr, std::string_view value, bool ignoreCase = false);
// IndexOf(list, value, ignoreCase) >= 0.
TOMEVA_API bool Contains(const std::vector<std::string>* list, std::string_view value, bool ignoreCase);
// Index of the first entry equal to value, else -1 (also for an absent list).
TOMEVA_API int IndexOf(const std::vector<std::string>* list, std::string_view value, bool ignoreCase);
// Appends elements in order; with lower, only the non-empty ones, lower-cased.
TOMEVA_API void AddRange(std::vector<std::string>* list, std::span<const std::string> elements, bool lower = false);

}  // namespace framework::ExtendMethodsCore
