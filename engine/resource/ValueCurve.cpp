/*
 * Turns brace-delimited text into curve keys and reads the curve back through its sample table.
 * Each '{' yields one key, and the tangents are computed once all keys are in. Sampled reads fall
 * back to evaluating the keys where the table does not reach.
 */
#include "engine/resource/ValueCurve.h"

#include "engine/runtime/object/SValue.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

namespace Tessaly {
namespace {

bool IsBlank(char c)
{
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// Reads one "{time, token" group at text[pos] (which is '{') into `key` as the scanf format
// "{%g, %s, %i}" would: a field that does not read leaves the key's default and ends the group.
void ReadGroup(const std::string& text, std::size_t pos, ValueCurveKey& key)
{
    const char* start = text.c_str() + pos + 1;
    char* end = nullptr;
    const float time = std::strtof(start, &end);
    if (end == start)
        return;
    key.t = time;
    // The comma must directly follow the number: "{0.5 , (1,0,0,1)" keeps time 0.5 but a zero
    // value.
    if (*end != ',')
        return;
    ++end;
    while (*end && IsBlank(*end))
        ++end;
    const char* token = end;
    while (*end && !IsBlank(*end))
        ++end;
    if (end != token)
        key.value = TextToVector4(std::string(token, std::size_t(end - token)));
}

} // namespace

void ValueCurve::Parse(const char* text)
{
    keys.clear();
    const std::string source = text ? text : "";
    int pos = FindText(source, "{", 0);
    if (pos < 0)
        return;
    while (pos >= 0) {
        ValueCurveKey key{0.0f, {0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f}, ValueCurveKey::BEZIER};
        // A group whose time does not read still becomes a key, at time 0 with a zero value.
        ReadGroup(source, std::size_t(pos), key);
        AddKey(key);
        pos = FindText(source, "{", pos + 1);
    }
    MarkDirty();
    ComputeTangents();
}

void ValueCurve::EvaluateSampled(float x, Vector4& out)
{
    if (keys.empty())
        return;
    const float last = LastKey().t;
    if (!(last > 0.0f)) {
        Evaluate(x, out);
        return;
    }
    // With last 2, sampleCount 10 and x 0.5, a is 2.5: halfway between samples 2 and 3.
    const float a = x / last * float(sampleCount);
    const float i = std::floor(a);
    // Tested as floats before the cast, since converting a negative index or NaN to size_t is
    // undefined; NaN fails both tests.
    if (i >= 0.0f && i < float(samples.size())) {
        const std::size_t k = std::size_t(i);
        const float f = a - i;
        out = samples[k];
        if (k + 1 < samples.size())
            out = samples[k] + (samples[k + 1] - samples[k]) * f;
        return;
    }
    Evaluate(x, out);
}

int FindText(const std::string& text, const std::string& what, int start)
{
    // A start equal to the size is allowed: Parse passes it after a final '{' and gets -1.
    if (start < 0 || std::size_t(start) > text.size())
        return -1;
    const std::size_t found = text.find(what, std::size_t(start));
    return found == std::string::npos ? -1 : int(found);
}

Vector4 TextToVector4(const std::string& text)
{
    return SValue(text.c_str()).ToVector4();
}

} // namespace Tessaly
