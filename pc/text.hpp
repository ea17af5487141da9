// Byte strings with a fixed capacity, the program's only kind of text value: answers and names
// live in static storage and never allocate.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

template <std::size_t Capacity>
class FixedText {
public:
    constexpr FixedText() = default;
    constexpr FixedText(std::string_view text) { assign(text); }

    // Keeps the first `Capacity` bytes of `text`.
    constexpr void assign(std::string_view text)
    {
        length_ = text.size() < Capacity ? text.size() : Capacity;
        for (std::size_t i = 0; i < length_; ++i)
            bytes_[i] = text[i];
    }

    // Keeps what fits of `text` after the bytes there are.
    constexpr void append(std::string_view text)
    {
        for (const char byte : text)
            if (!push_back(byte))
                return;
    }

    // Returns false, changing nothing, when the text is full.
    constexpr bool push_back(char byte)
    {
        if (length_ == Capacity)
            return false;
        bytes_[length_++] = byte;
        return true;
    }

    constexpr void pop_back()
    {
        if (length_ > 0)
            --length_;
    }

    constexpr void clear() { length_ = 0; }

    constexpr std::size_t size() const { return length_; }
    constexpr bool empty() const { return length_ == 0; }
    static constexpr std::size_t capacity() { return Capacity; }
    constexpr char operator[](std::size_t index) const { return bytes_[index]; }
    constexpr std::string_view view() const { return {bytes_.data(), length_}; }

private:
    std::array<char, Capacity> bytes_{};
    std::size_t length_ = 0;
};
