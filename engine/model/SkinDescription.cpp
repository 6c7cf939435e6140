/*
 * Reads a description and calls the target for each line it understands, in the order of the
 * lines. SkinParseFile cuts the text into lines and SkinApplyLine picks the action by key; an
 * include goes back into SkinParseFile, so its content takes effect at the place of the include
 * line. One stack of open paths is shared by the whole recursion and lives for a single Parse.
 */
#include "engine/model/SkinDescription.h"

#include "engine/runtime/app/Log.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace Tessaly {

namespace {

// The files whose lines are being read, outermost first: an include of one of them is refused.
struct SkinDescriptionStack {
    // A path is held only while its file is being read, so a file may be included twice in a row
    // but not from within itself.
    std::vector<std::string> paths;
    bool Holds(const std::string& path) const
    {
        for (const std::string& open : paths)
            if (open == path)
                return true;
        return false;
    }
};

// The key includes its '=', so "animation=" does not match an "animation_ret=" line. `rest` is
// written only on a match.
bool SkinLineKey(const std::string& line, const char* key, std::string& rest)
{
    std::size_t length = std::char_traits<char>::length(key);
    if (line.compare(0, length, key) != 0)
        return false;
    rest = line.substr(length);
    return true;
}

// "path:name": the path before the first ':', the name after it up to the first '\r' or '\n'.
void SkinSplitPathAndName(const std::string& value, std::string& path, std::string& name)
{
    std::size_t colon = value.find(':');
    if (colon == std::string::npos) {
        path = value;
        name.clear();
        return;
    }
    path = value.substr(0, colon);
    // Lines with "\r\n" ends still carry the '\r' here: in "a/body.cmf:torso\r" the colon is at 10
    // and the '\r' at 16, which leaves the 5 characters of "torso".
    std::size_t end = value.find_first_of("\r\n", colon + 1);
    name = value.substr(colon + 1, end == std::string::npos ? std::string::npos : end - colon - 1);
}

// One field in the manner of strtok: separators before it are skipped, the field runs to the next
// separator, which is consumed. False when only separators (or nothing) remain.
bool SkinCallbackField(const std::string& value, std::size_t& position, std::string& field)
{
    // A run of separators counts as one, so a field is never empty.
    std::size_t start = value.find_first_not_of(":\n", position);
    if (start == std::string::npos) {
        position = value.size();
        return false;
    }
    std::size_t end = value.find_first_of(":\n", start);
    field = value.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // A field that reaches the end leaves the position at the value's size, which AddCallback
    // takes to mean that no script follows.
    position = end == std::string::npos ? value.size() : end + 1;
    return true;
}

// Kind 0 is a mesh, 1 an animation and 2 a retargeted animation. A value over the limit drops the
// whole line.
void SkinPathNameLine(SkinDescriptionTarget& target, const std::string& value, int kind, int lod)
{
    if (value.size() > SkinDescription::kMaxPathValue) {
        TESSALY_LOG_ERROR_AT("Tessaly::SkinModelCal::ParseDescription", "Path too long (%u characters): %.64s...",
                             unsigned(value.size()), value.c_str());
        return;
    }
    std::string path;
    std::string name;
    SkinSplitPathAndName(value, path, name);
    if (kind == 0)
        target.LoadMesh(path, name, lod);
    else
        target.LoadAnimation(path, name, kind == 2, lod);
}

// Declared ahead because this function and SkinParseFile call each other.
void SkinApplyLine(SkinDescriptionTarget& target, const std::string& line, const std::string& prefix, int lod,
               SkinDescriptionStack& stack);

void SkinParseFile(SkinDescriptionTarget& target, const std::string& path, int lod, SkinDescriptionStack& stack)
{
    std::string text = target.ReadDescription(path);
    if (text.empty())
        return;
    // Taken from this file's own path, so an included description's entries are relative to its
    // folder and not to the including one.
    std::string prefix = SkinDescription::FolderOf(path);
    stack.paths.push_back(path);
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        // A zero byte ends the text as it would a zero-terminated buffer.
        std::size_t zero = text.find('\0', start);
        // Only a zero inside the current line matters now; the text before it is still applied as
        // the last line.
        bool last = zero != std::string::npos && zero < end;
        if (last)
            end = zero;
        // Empty lines stop here, so SkinApplyLine can look at the first character.
        if (end > start)
            SkinApplyLine(target, text.substr(start, end - start), prefix, lod, stack);
        if (last)
            break;
        start = end + 1;
    }
    stack.paths.pop_back();
}

void SkinApplyLine(SkinDescriptionTarget& target, const std::string& line, const std::string& prefix, int lod,
               SkinDescriptionStack& stack)
{
    if (line[0] == '#')
        return;
    std::string rest;
    if (SkinLineKey(line, "include=", rest)) {
        std::string path = prefix + rest;
        if (stack.Holds(path)) {
            TESSALY_LOG_ERROR_AT("Tessaly::SkinModelCal::ParseDescription", "Include already being read: %s",
                                 path.c_str());
            return;
        }
        SkinParseFile(target, path, lod, stack);
    } else if (SkinLineKey(line, "scale=", rest)) {
        float scale = 0.0f;
        // Text after the number, such as a '\r', is ignored; without a number the target's scale
        // is left alone.
        if (std::sscanf(rest.c_str(), "%f", &scale) == 1)
            target.SetScale(scale);
    } else if (SkinLineKey(line, "mesh=", rest)) {
        SkinPathNameLine(target, prefix + rest, 0, lod);
    } else if (SkinLineKey(line, "animation=", rest)) {
        SkinPathNameLine(target, prefix + rest, 1, lod);
    } else if (SkinLineKey(line, "animation_ret=", rest)) {
        SkinPathNameLine(target, prefix + rest, 2, lod);
    } else if (SkinLineKey(line, "skeleton=", rest)) {
        target.LoadSkeleton(prefix + rest, lod);
    } else if (SkinLineKey(line, "anim_skeleton=", rest)) {
        target.LoadAnimSkeleton(prefix + rest, lod);
    } else if (SkinLineKey(line, "onFrame=", rest)) {
        // Callback values get no folder prefix, since they begin with an animation's name and not
        // a path.
        SkinDescription::AddCallback(target, rest, SkinDescription::OnFrame, lod);
    } else if (SkinLineKey(line, "onTime=", rest)) {
        SkinDescription::AddCallback(target, rest, SkinDescription::OnTime, lod);
    } else if (SkinLineKey(line, "onEnd=", rest)) {
        SkinDescription::AddCallback(target, rest, SkinDescription::OnEnd, lod);
    } else if (SkinLineKey(line, "onLoop=", rest)) {
        SkinDescription::AddCallback(target, rest, SkinDescription::OnLoop, lod);
    }
}

} // namespace

void SkinDescription::Parse(SkinDescriptionTarget& target, const std::string& path, int lod)
{
    SkinDescriptionStack stack;
    SkinParseFile(target, path, lod, stack);
}

bool SkinDescription::AddCallback(SkinDescriptionTarget& target, const std::string& value, int key, int lod)
{
    std::size_t position = 0;
    std::string name;
    std::string time;
    bool timed = key == OnFrame || key == OnTime;
    // The order matters, as each field moves `position` on. For "walk:12:Step()" the name ends
    // with position 5 and the time with 8, where the script begins; frame and time keys need the
    // middle field, the others go straight from name to script.
    bool parsed = SkinCallbackField(value, position, name) && (!timed || SkinCallbackField(value, position, time)) &&
                  position < value.size();
    if (!parsed) {
        TESSALY_LOG_ERROR_AT("Tessaly::SkinModelCal::_AddCallback", "Callback parser error: %s", value.c_str());
        return false;
    }
    AnimationCallback callback;
    // The script is the whole remainder, so it may itself contain ':'.
    callback.script = value.substr(position);
    callback.kind = timed ? AnimationCallback::Time : key == OnEnd ? AnimationCallback::End : AnimationCallback::Loop;
    if (timed) {
        // Text that atof cannot read gives 0, and SkinCallbackDue never runs a time callback at 0.
        callback.time = float(std::atof(time.c_str()));
        // Frames count at 24 a second, so frame 12 becomes 0.5 seconds.
        if (key == OnFrame)
            callback.time /= 24.0f;
    }
    target.AddCallback(name, callback, lod);
    return true;
}

// The slash is kept so that a file name can be joined on directly: "a/b/c.txt" gives "a/b/".
std::string SkinDescription::FolderOf(const std::string& path)
{
    std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

} // namespace Tessaly
