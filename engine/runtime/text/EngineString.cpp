#include "engine/runtime/text/EngineString.h"

#include "platform/DebugOutput.h"
#include "platform/Memory.h"

#include <algorithm>
#include <cstring>
#include <utility>

static_assert(sizeof(EngineString) == sizeof(char*) + 8, "text, capacity, length and hash, packed in that order");

namespace {

constexpr std::uint32_t FnvOffsetBasis = 0x811c9dc5u;
constexpr std::uint32_t FnvPrime = 16777619u;

// Limits a measured length to what the 16-bit length field holds, telling the developer when it cuts.
std::size_t ClampLength(std::size_t length)
{
    if (length <= std::size_t(EngineString::MaxLength))
        return length;
    platform::WriteDebugOutput("EngineString: text of 32768 or more characters truncated to 32767 characters");
    return EngineString::MaxLength;
}

// Characters before the first zero byte, looking at no more than one past the longest text.
std::size_t MeasureC(const char* text, std::size_t available)
{
    if (!text)
        return 0;
    return strnlen(text, std::min(available, std::size_t(EngineString::MaxLength) + 1));
}

// Buffer size for a request: 32 for small ones, otherwise the smallest power of two not below it.
std::uint32_t GrownCapacity(std::uint32_t bytes)
{
    if (bytes <= 31)
        return EngineString::MinCapacity;
    if ((bytes & (bytes - 1)) == 0)
        return bytes;
    std::uint32_t capacity = 1;
    while (capacity < bytes)
        capacity *= 2;
    return capacity;
}

} // namespace

EngineString::EngineString()
{
    Assign("", 0);
}

EngineString::EngineString(const char* text)
{
    Assign(text, MeasureC(text, std::size_t(-1)));
}

EngineString::EngineString(const std::string& text)
{
    Assign(text.data(), MeasureC(text.data(), text.size()));
}

EngineString::EngineString(const EngineString& other)
{
    Assign(other.c_str(), std::size_t(other.m_length));
}

EngineString::EngineString(EngineString&& other) noexcept
    : m_text(std::exchange(other.m_text, nullptr))
    , m_capacity(std::exchange(other.m_capacity, 0))
    , m_length(std::exchange(other.m_length, 0))
    , m_hash(std::exchange(other.m_hash, FnvOffsetBasis))
{
}

EngineString::~EngineString()
{
    Release();
}

EngineString& EngineString::operator=(const EngineString& other)
{
    if (this != &other)
        Assign(other.c_str(), std::size_t(other.m_length));
    return *this;
}

EngineString& EngineString::operator=(EngineString&& other) noexcept
{
    if (this != &other) {
        std::swap(m_text, other.m_text);
        std::swap(m_capacity, other.m_capacity);
        std::swap(m_length, other.m_length);
        std::swap(m_hash, other.m_hash);
    }
    return *this;
}

EngineString& EngineString::operator=(const char* text)
{
    Assign(text, MeasureC(text, std::size_t(-1)));
    return *this;
}

EngineString& EngineString::operator=(const std::string& text)
{
    Assign(text.data(), MeasureC(text.data(), text.size()));
    return *this;
}

void EngineString::Reserve(std::uint16_t bytes)
{
    // A request past the largest buffer is held to it: a 16-bit capacity cannot say 65536.
    std::uint32_t wanted = std::min<std::uint32_t>(bytes, MaxCapacity);
    if (m_capacity >= wanted)
        return;
    std::uint32_t capacity = GrownCapacity(wanted);
    char* buffer = static_cast<char*>(platform::AlignedAlloc(capacity, 1));
    if (!buffer)
        return; // keep the old buffer; every copy stays bounded by the old capacity
    buffer[0] = '\0';
    if (m_text) {
        platform::BoundedCopy(buffer, capacity, m_text);
        platform::AlignedFree(m_text);
    }
    m_text = buffer;
    m_capacity = std::uint16_t(capacity);
}

EngineString EngineString::Concat(const EngineString& other) const
{
    EngineString result(*this);
    std::size_t total = ClampLength(std::size_t(m_length) + std::size_t(other.m_length));
    result.Reserve(std::uint16_t(total + 1));
    if (result.m_text) {
        std::size_t room = std::min<std::size_t>(total + 1, result.m_capacity);
        result.m_length = std::int16_t(platform::BoundedConcat(result.m_text, room, other.c_str()));
    }
    result.Rehash();
    return result;
}

bool EngineString::operator==(const EngineString& other) const
{
    if (m_hash != other.m_hash || m_length != other.m_length)
        return false;
    return std::memcmp(c_str(), other.c_str(), std::size_t(m_length) + 1) == 0;
}

bool EngineString::operator==(const char* text) const
{
    if (!text)
        text = "";
    const char* mine = c_str();
    // Stops at the first difference, so a shorter C string is never read past its terminator.
    for (int i = 0; i <= m_length; ++i) {
        if (mine[i] != text[i])
            return false;
    }
    return true;
}

bool EngineString::operator!=(const char* text) const
{
    return !(*this == text);
}

EngineString::operator std::string() const
{
    return std::string(c_str());
}

std::uint32_t EngineString::HashOf(const char* text)
{
    if (!text)
        return 0;
    std::size_t length = std::strlen(text);
    std::size_t step = length / 10 + 1;
    std::size_t limit = step < length ? length - step : length;
    std::uint32_t hash = FnvOffsetBasis;
    for (std::size_t p = 0; p < limit; p += step) {
        // Characters are signed bytes: 0x80 to 0xFF sign-extend into the upper bits.
        std::int32_t c = static_cast<signed char>(text[p]);
        hash = (hash * FnvPrime) ^ static_cast<std::uint32_t>(c);
    }
    return hash;
}

void EngineString::Assign(const char* text, std::size_t length)
{
    length = ClampLength(length);
    Reserve(std::uint16_t(length + 1));
    if (!m_text) {
        m_length = 0;
        m_hash = FnvOffsetBasis;
        return;
    }
    // The source may lie inside this buffer (a tail of our own text), which Reserve then kept.
    std::size_t fit = std::min<std::size_t>(length, std::size_t(m_capacity) - 1);
    if (fit)
        std::memmove(m_text, text, fit);
    m_text[fit] = '\0';
    m_length = std::int16_t(fit);
    Rehash();
}

void EngineString::Release()
{
    if (m_text)
        platform::AlignedFree(m_text);
    m_text = nullptr;
    m_capacity = 0;
}
