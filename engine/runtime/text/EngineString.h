// The engine's own text value: one owned 8-bit buffer plus a precomputed sampled hash,
// so that the frequent equality tests on names and type keys usually end after one compare.
#pragma once
#include <cstdint>
#include <string>

class EngineString {
public:
    // Longest text the signed 16-bit length can hold; longer input is truncated to it.
    static constexpr int MaxLength = 32767;
    // Smallest and largest buffer sizes.
    static constexpr std::uint16_t MinCapacity = 32;
    static constexpr std::uint16_t MaxCapacity = 32768;

    EngineString();
    EngineString(const char* text); // a null pointer gives the empty text
    EngineString(const std::string& text); // copies up to the first zero byte
    EngineString(const EngineString& other);
    // The source is left without a buffer; it still reads as the empty text and can be reassigned.
    EngineString(EngineString&& other) noexcept;
    ~EngineString();

    EngineString& operator=(const EngineString& other);
    EngineString& operator=(EngineString&& other) noexcept;
    EngineString& operator=(const char* text);
    EngineString& operator=(const std::string& text);

    // Grows the buffer to at least `bytes` bytes (32, or a power of two); never shrinks.
    void Reserve(std::uint16_t bytes);

    // A new string holding this text followed by `other`'s.
    EngineString Concat(const EngineString& other) const;

    // Hash first, then length, then the bytes including the terminator.
    bool operator==(const EngineString& other) const;
    // Byte comparison with a C string, terminator included; the hash is not used.
    bool operator==(const char* text) const;
    bool operator!=(const char* text) const;

    operator std::string() const;

    const char* c_str() const { return m_text ? m_text : ""; }
    int Length() const { return m_length; }
    std::uint16_t Capacity() const { return m_capacity; }
    std::uint32_t Hash() const { return m_hash; }

    // The sampled FNV-1 hash of `text` up to its first zero byte; a null text hashes to 0.
    static std::uint32_t HashOf(const char* text);

private:
    void Assign(const char* text, std::size_t length);
    void Rehash() { m_hash = HashOf(m_text); }
    void Release();

    char* m_text = nullptr;
    std::uint16_t m_capacity = 0;
    std::int16_t m_length = 0;
    std::uint32_t m_hash = 0;
};
