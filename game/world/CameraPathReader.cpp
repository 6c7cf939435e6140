#include "game/world/CameraPath.h"

#include "engine/runtime/math/MathScalar.h"

#include <algorithm>
#include <charconv>
#include <cmath>

using namespace Tessaly;

namespace {

constexpr std::string_view kFpsKey = "Fps=";
constexpr std::string_view kDurationKey = "Duration=";
constexpr std::string_view kTimesKey = "action_keys_time=#keys(";
constexpr std::string_view kTextsKey = "action_keys_value=#(";
constexpr std::string_view kPositionKey = "cam_pos=[";
constexpr std::string_view kTargetKey = "cam_target_pos=[";
constexpr std::string_view kUpKey = "cam_up=[";
constexpr std::string_view kFovKey = "fov=";

bool IsBlankChar(char c)
{
    return c == ' ' || c == '\t';
}

// A finite number at the start of `text` (leading blanks and a '+' allowed), in the C locale;
// `text` moves past it. False, `text` unchanged, when there is none.
bool ReadPathNumber(std::string_view& text, float& out)
{
    std::size_t at = 0;
    while (at < text.size() && IsBlankChar(text[at]))
        ++at;
    if (at < text.size() && text[at] == '+')
        ++at;
    float value = 0.0f;
    const auto [end, error] = std::from_chars(text.data() + at, text.data() + text.size(), value);
    if (error != std::errc() || !std::isfinite(value))
        return false;
    text.remove_prefix(std::size_t(end - text.data()));
    out = value;
    return true;
}

// "%f,%f,%f" from the start of `text`; false unless all three are there.
bool ReadPathPoint(std::string_view text, Vector3& out)
{
    float v[3];
    for (int i = 0; i < 3; ++i) {
        if (i > 0) {
            if (text.empty() || text[0] != ',')
                return false;
            text.remove_prefix(1);
        }
        if (!ReadPathNumber(text, v[i]))
            return false;
    }
    // The modelling tool's axes: (x, y, z) is the engine's (-x, z, -y).
    out = {-v[0], v[2], -v[1]};
    return true;
}

// The rest of the line after `key`, when the line holds it.
bool AfterKey(std::string_view line, std::string_view key, std::string_view& rest)
{
    const std::size_t at = line.find(key);
    if (at == std::string_view::npos)
        return false;
    rest = line.substr(at + key.size());
    return true;
}

// The frame numbers of a times list: a number ends at ',', 'f', a blank or the line's end; the
// separators ',', 'f', ')' and blanks are skipped; a token that is no number is skipped; a '\r'
// ends the list.
std::vector<float> ReadFrameNumbers(std::string_view list)
{
    std::vector<float> numbers;
    auto separator = [](char c) { return c == ',' || c == 'f' || c == ')' || IsBlankChar(c); };
    std::size_t at = 0;
    while (at < list.size() && list[at] != '\r') {
        if (separator(list[at])) {
            ++at;
            continue;
        }
        std::size_t end = at;
        while (end < list.size() && list[end] != ',' && list[end] != 'f' && !IsBlankChar(list[end]) &&
               list[end] != '\r')
            ++end;
        std::string_view token = list.substr(at, end - at);
        float number = 0.0f;
        if (ReadPathNumber(token, number))
            numbers.push_back(number);
        at = end;
    }
    return numbers;
}

// The quoted texts of a texts list: a text runs to the next double quote met at a bracket depth
// of 0 or below (one depth for the whole line), or to the line's end; between texts ',', quotes,
// ')' and blanks are skipped; empty texts are dropped; a '\r' ends the list.
std::vector<std::string> ReadQuotedTexts(std::string_view list)
{
    std::vector<std::string> texts;
    auto separator = [](char c) { return c == ',' || c == '"' || c == ')' || IsBlankChar(c); };
    int depth = 0;
    std::size_t at = 0;
    while (at < list.size() && list[at] != '\r') {
        if (separator(list[at])) {
            ++at;
            continue;
        }
        const std::size_t start = at;
        for (; at < list.size() && list[at] != '\r'; ++at) {
            const char c = list[at];
            if (c == '"' && depth <= 0)
                break;
            if (c == '(' || c == '[' || c == '{')
                ++depth;
            else if (c == ')' || c == ']' || c == '}')
                --depth;
        }
        if (at > start)
            texts.emplace_back(list.substr(start, at - start));
        if (at < list.size() && list[at] == '"')
            ++at;
    }
    return texts;
}

// direction = (to - from) / |to - from|, a zero length counting as 1.
Vector3 PathDirection(const Vector3& from, const Vector3& to)
{
    const Vector3 d = to - from;
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    return length == 0.0f ? d : d * (1.0f / length);
}

// The rotation that looks along `direction`: pitch asin(-y), yaw atan2(x, z), no roll.
Quaternion RotationAlong(const Vector3& direction)
{
    const float pitch = std::asin(std::clamp(-direction.y, -1.0f, 1.0f)) * Math::kRadToDeg;
    const float yaw = std::atan2(direction.x, direction.z) * Math::kRadToDeg;
    Quaternion rotation;
    Quaternion::FromEuler(yaw, pitch, 0.0f, rotation);
    Quaternion::Normalize(rotation);
    return rotation;
}

struct PathReading {
    float fps = 0.0f;
    std::vector<CameraState> frames;
    std::vector<CameraPath::Action> actions;
    bool actionsSeen = false;
};

// False when the line's times list comes before a positive frame rate.
bool ReadPathLine(std::string_view line, PathReading& reading)
{
    std::string_view rest;
    if (line.starts_with(kFpsKey)) {
        rest = line.substr(kFpsKey.size());
        if (ReadPathNumber(rest, reading.fps))
            return true;
    }
    if (line.starts_with(kDurationKey)) {
        rest = line.substr(kDurationKey.size());
        float unused = 0.0f;
        if (ReadPathNumber(rest, unused))
            return true;
    }
    if (AfterKey(line, kTimesKey, rest)) {
        if (!(reading.fps > 0.0f))
            return false;
        const std::vector<float> numbers = ReadFrameNumbers(rest);
        reading.actions.resize(numbers.size());
        reading.actionsSeen = true;
        for (std::size_t i = 0; i < numbers.size(); ++i) {
            reading.actions[i].time = numbers[i] / reading.fps;
            reading.actions[i].hasTime = true;
        }
    }
    if (AfterKey(line, kTextsKey, rest)) {
        std::vector<std::string> texts = ReadQuotedTexts(rest);
        reading.actions.resize(texts.size());
        reading.actionsSeen = true;
        for (std::size_t i = 0; i < texts.size(); ++i) {
            reading.actions[i].text = std::move(texts[i]);
            reading.actions[i].hasText = true;
        }
    }
    Vector3 point;
    if (AfterKey(line, kPositionKey, rest)) {
        if (!ReadPathPoint(rest, point))
            return true;
        CameraState frame;
        frame.fov = 45.0f;
        if (!reading.frames.empty())
            frame = reading.frames.back();
        frame.position = point;
        reading.frames.push_back(frame);
    } else if (AfterKey(line, kTargetKey, rest)) {
        if (reading.frames.empty() || !ReadPathPoint(rest, point))
            return true;
        CameraState& frame = reading.frames.back();
        frame.direction = PathDirection(frame.position, point);
        frame.rotation = RotationAlong(frame.direction);
    } else if (AfterKey(line, kUpKey, rest)) {
        if (reading.frames.empty() || !ReadPathPoint(rest, point))
            return true;
        CameraState& frame = reading.frames.back();
        frame.up = PathDirection(frame.position, point);
        frame.rotation = RotationAlong(frame.direction);
    } else if (AfterKey(line, kFovKey, rest)) {
        float fov = 0.0f;
        if (!reading.frames.empty() && ReadPathNumber(rest, fov))
            reading.frames.back().fov = fov;
    }
    return true;
}

CameraState BlendPathFrames(const CameraState& a, const CameraState& b, float f)
{
    CameraState state;
    state.position = a.position + (b.position - a.position) * f;
    state.direction = a.direction + (b.direction - a.direction) * f;
    state.up = a.up + (b.up - a.up) * f;
    state.fov = a.fov + (b.fov - a.fov) * f;
    Quaternion::FromDirections(state.direction, state.up, state.rotation);
    return state;
}

} // namespace

bool CameraPath::ReadCameraPath(CameraPath& path, std::string_view text, std::string* error)
{
    auto refuse = [error](const char* why) {
        if (error)
            *error = why;
        return false;
    };
    if (text.empty())
        return refuse("empty file");
    PathReading reading;
    reading.frames = path.frames;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        if (!ReadPathLine(line, reading))
            return refuse("action times before a positive Fps");
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    if (!(reading.fps > 0.0f))
        return refuse("no positive Fps");
    path.frames = std::move(reading.frames);
    if (reading.actionsSeen)
        path.actions = std::move(reading.actions);
    path.duration = float(path.frames.size()) / reading.fps;
    return true;
}

CameraState CameraPath::Evaluate(const CameraPath& path, float time)
{
    const std::size_t n = path.frames.size();
    if (n == 0)
        return CameraState();
    if (!(path.duration > 0.0f))
        return path.frames.back();
    const float u = time / path.duration * float(n);
    if (!(u >= 0.0f))
        return path.frames.front();
    const float whole = std::floor(u);
    if (whole + 1.0f >= float(n))
        return path.frames.back();
    const std::size_t k = std::size_t(whole);
    return BlendPathFrames(path.frames[k], path.frames[k + 1], u - whole);
}
