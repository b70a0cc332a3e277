#pragma once
// The set's revision: a count that moves whenever something changes that
// decides which tracks could show a picture and which devices a plugin
// serves (clips playing and their files, the devices of chains and their
// activity, role and class, track types, routings in, the tracks known and
// the track list). The frame keeps the answers of its walks over the set
// while the count stands still, so a set of thousands of tracks costs what
// its playing tracks cost.
//
// Those fields are Watched: they read like the value they hold, and the only
// ways to write them move the count, so no writer can be missed. One count
// for the process: a change in any set makes every walk start over once,
// which costs a frame's walk; a change missed would leave a starting clip
// unseen. Main thread, like the set; the count itself is atomic so that sets
// built on other threads (tests) stay well defined.
#include <atomic>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>

namespace kestrava::foundation::live {

namespace revision_detail {
inline std::atomic<uint64_t> count{1};
template <typename T>
struct IsSharedPtr : std::false_type {};
template <typename T>
struct IsSharedPtr<std::shared_ptr<T>> : std::true_type {};
} // namespace revision_detail

inline uint64_t setRevision() { return revision_detail::count.load(std::memory_order_relaxed); }
inline void noteSetChanged() { revision_detail::count.fetch_add(1, std::memory_order_relaxed); }

template <typename T>
class Watched {
public:
    Watched() = default;
    Watched(T initial) : value(std::move(initial)) {}
    Watched(const Watched&) = default;
    Watched& operator=(const Watched& other) { return *this = other.value; }

    // A write that changes nothing leaves the count alone: the peer repeats values.
    Watched& operator=(T changed)
    {
        if (!(value == changed)) {
            value = std::move(changed);
            noteSetChanged();
        }
        return *this;
    }
    // Changes in place (a list grows, say).
    template <typename Change>
    void edit(Change&& change)
    {
        change(value);
        noteSetChanged();
    }
    template <typename V>
    void push_back(V&& item)
    {
        edit([&](T& list) { list.push_back(std::forward<V>(item)); });
    }
    void clear()
    {
        edit([](T& list) { list.clear(); });
    }
    // Moves the value out, leaving it empty.
    T take()
    {
        noteSetChanged();
        return std::exchange(value, T());
    }

    operator const T&() const { return value; }
    const T& read() const { return value; }
    // A shared pointer field reaches through to its object.
    decltype(auto) operator->() const
    {
        if constexpr (revision_detail::IsSharedPtr<T>::value)
            return (value);
        else
            return &value;
    }
    // Lists and pointers read like lists and pointers. (Templates, so that
    // a probe for them, as test printers make, fails quietly on others.)
    template <typename U = T>
    auto operator*() const -> decltype(*std::declval<const U&>())
    {
        return *value;
    }
    template <typename U = T, typename = std::enable_if_t<!std::is_same_v<U, bool>>>
    explicit operator bool() const
    {
        return static_cast<bool>(value);
    }
    template <typename U = T>
    auto begin() const -> decltype(std::declval<const U&>().begin())
    {
        return value.begin();
    }
    template <typename U = T>
    auto end() const -> decltype(std::declval<const U&>().end())
    {
        return value.end();
    }
    template <typename U = T>
    auto rbegin() const -> decltype(std::declval<const U&>().rbegin())
    {
        return value.rbegin();
    }
    template <typename U = T>
    auto rend() const -> decltype(std::declval<const U&>().rend())
    {
        return value.rend();
    }
    template <typename U = T>
    auto size() const -> decltype(std::declval<const U&>().size())
    {
        return value.size();
    }
    template <typename U = T>
    auto empty() const -> decltype(std::declval<const U&>().empty())
    {
        return value.empty();
    }
    template <typename U = T>
    auto operator[](size_t index) const -> decltype(std::declval<const U&>()[index])
    {
        return value[index];
    }
    template <typename U = T>
    auto at(size_t index) const -> decltype(std::declval<const U&>().at(index))
    {
        return value.at(index);
    }
    template <typename U = T>
    auto front() const -> decltype(std::declval<const U&>().front())
    {
        return value.front();
    }
    template <typename U = T>
    auto back() const -> decltype(std::declval<const U&>().back())
    {
        return value.back();
    }

    template <typename U>
    bool operator==(const U& other) const
    {
        return value == other;
    }
    template <typename U>
    bool operator!=(const U& other) const
    {
        return !(value == other);
    }

private:
    T value{};
};

template <typename U, typename T>
std::enable_if_t<!std::is_same_v<U, Watched<T>>, bool> operator==(const U& other, const Watched<T>& watched)
{
    return watched == other;
}
template <typename U, typename T>
std::enable_if_t<!std::is_same_v<U, Watched<T>>, bool> operator!=(const U& other, const Watched<T>& watched)
{
    return watched != other;
}

} // namespace kestrava::foundation::live
