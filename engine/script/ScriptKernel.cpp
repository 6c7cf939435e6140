/*
 * Implements the kernel functions that scripts call: running code now or later, random numbers,
 * building and interpolating vectors and quaternions, and listing plugins. RegisterMembers binds
 * the script names to the _f methods, which take an argument count and an SValue array, so the
 * count decides between the forms of a call. Code to run is passed on to the ScriptManager, while
 * the maths goes through the helpers in the unnamed namespace. Rand keeps its state in RandSeed,
 * so its results depend on the calls made before; RandWithSeed draws from the platform generator
 * instead.
 */
#include "engine/script/ScriptKernel.h"

#include "engine/runtime/app/Log.h"
#include "engine/runtime/app/LogSink.h"
#include "engine/runtime/math/Quaternion.h"
#include "engine/runtime/plugins/Plugins.h"
#include "engine/runtime/plugins/ProcessInstance.h"
#include "engine/runtime/text/Format.h"
#include "engine/script/ScriptManager.h"
#include "platform/Random15.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace Tessaly {
namespace {

ProcessInstance<ScriptKernel> g_kernel;

constexpr int32_t kZeroSeedRestart = 47854215;
constexpr int32_t kOddSeedMask = 92160;
// About 1/65534, which maps a draw from 1 to 65535, less one, onto roughly 0 to 1 with both ends
// included.
constexpr float kRandFraction = 1.5259254723787308e-05f;

// Relies on the type codes from TYPE_VECTOR2 to TYPE_QUATERNION being contiguous; a code inserted
// between them would count as a vector here.
bool IsVectorType(uint32_t type)
{
    return type >= TYPE_VECTOR2 && type <= TYPE_QUATERNION;
}

// min(a, b) + (r mod |b - a|) + 1, computed unsigned; an empty range (a == b) answers a.
int32_t InRange(uint32_t r, int32_t a, int32_t b)
{
    // The 64-bit difference cannot overflow, even between the smallest and largest int. With a =
    // 3, b = 7 and r = 10 the span is 4 and the answer 3 + 2 + 1 = 6; the results run from 4 to 7,
    // so the lower bound itself is not drawn.
    const uint32_t span = uint32_t(std::llabs(int64_t(b) - int64_t(a)));
    if (span == 0)
        return a;
    return int32_t(uint32_t(std::min(a, b)) + r % span + 1u);
}

// (r mod n) + 1, computed unsigned; n == 0 answers 0.
int32_t UpTo(uint32_t r, int32_t n)
{
    // Guards the modulo below against division by zero. For n = 6 and r = 13 the answer is 1 + 1 =
    // 2, and a positive n gives 1 to n.
    if (n == 0)
        return 0;
    return int32_t(r % uint32_t(n) + 1u);
}

// Up to four float components: one vector argument gives its own, else the numbers given.
void Components(int argc, SValue* argv, float out[4], int& given)
{
    out[0] = out[1] = out[2] = out[3] = 0.0f;
    given = argc;
    if (argc == 1 && IsVectorType(argv[0].Type())) {
        const Vector4 v = argv[0].ToVector4();
        out[0] = v.x, out[1] = v.y, out[2] = v.z, out[3] = v.w;
        // No argument count is -1, so a vector stays distinct from plain numbers when Quaternion_f
        // tests for three of them.
        given = -1;
        return;
    }
    if (argc == 1) {
        // A single number fills every component, so Vector3(2) gives (2, 2, 2).
        out[0] = out[1] = out[2] = out[3] = argv[0].ToFloat();
        return;
    }
    // Components without an argument keep the 0 set above, and arguments past the fourth are
    // ignored.
    for (int i = 0; i < argc && i < 4; ++i)
        out[i] = argv[i].ToFloat();
}

// Listing lines go to the log sink; until a console takes the log, to standard error like
// every log line.
void PrintLine(ILogSink* sink, const char* text)
{
    if (sink)
        sink->Print(text, LogColour::Info);
    else
        std::fprintf(stderr, "%s\n", text);
}

// Walks depth first, printing a node before its own children. The depth sets the indent at four
// spaces a level, and null children are skipped before their type name is asked for.
void ListTree(ILogSink* sink, PluginNode* node, int depth)
{
    for (const auto& [key, child] : node->GetChildren()) {
        if (!child)
            continue;
        PrintLine(sink, Format("%s-%s (%s)", std::string(std::size_t(depth) * 4, ' ').c_str(), key.c_str(),
                               child->GetTypeName()));
        ListTree(sink, child, depth + 1);
    }
}

// One Euler angle of the argument read as a quaternion (0 pitch, 1 yaw, 2 roll); without an
// argument the usage line and INT 0.
SValue EulerResult(int argc, SValue* argv, int which, const char* usage)
{
    if (argc < 1) {
        TESSALY_LOG_INFO("%s", usage);
        return SValue(int32_t(0));
    }
    float angles[3] = {0, 0, 0};
    // All three angles are computed in the order pitch, yaw, roll, and `which` then picks one, so
    // the callers' indices must match this order.
    Quaternion::GetEulerAngles(argv[0].ToQuaternion(), &angles[0], &angles[1], &angles[2]);
    return SValue(angles[which]);
}

// Lerp and LerpN once the factor is settled.
SValue Interpolate(const SValue& source, const SValue& dest, float t, const char* head)
{
    // The source's type alone picks the branch, and dest is converted to that type. The factor is
    // not limited here, so a caller that wants no overshoot must clamp it first.
    switch (source.Type()) {
    case TYPE_INT:
    case TYPE_FLOAT:
    case TYPE_ENUM: {
        const float a = source.ToFloat();
        // The result is a FLOAT even for INT or ENUM sources: from 2 to 5 at 0.5 gives 3.5.
        return SValue(a + (dest.ToFloat() - a) * t);
    }
    case TYPE_VECTOR2: {
        const Vector2 a = source.ToVector2(), b = dest.ToVector2();
        return SValue(Vector2{(b.x - a.x) * t + a.x, (b.y - a.y) * t + a.y});
    }
    case TYPE_VECTOR3: {
        const Vector3 a = source.ToVector3(), b = dest.ToVector3();
        return SValue(Vector3{(b.x - a.x) * t + a.x, (b.y - a.y) * t + a.y, (b.z - a.z) * t + a.z});
    }
    case TYPE_VECTOR4: {
        const Vector4 a = source.ToVector4(), b = dest.ToVector4();
        return SValue(
            Vector4{(b.x - a.x) * t + a.x, (b.y - a.y) * t + a.y, (b.z - a.z) * t + a.z, (b.w - a.w) * t + a.w});
    }
    case TYPE_QUATERNION: {
        Quaternion out;
        Quaternion::Lerp(source.ToQuaternion(), dest.ToQuaternion(), t, out);
        return SValue(out);
    }
    default:
        // `head` carries the caller's label, so the log tells Lerp from LerpN. The script still
        // gets a number, 0.0, whatever the source was.
        TESSALY_LOG_ERROR_AT(head, "%s", "Unsupported data type");
        return SValue(0.0f);
    }
}

SValue LerpUsage()
{
    TESSALY_LOG_INFO("%s", "ScriptKernel::Lerp usage Lerp(source, dest, factor)");
    return SValue(int32_t(0));
}

} // namespace

// Makes this object the one that Instance answers; the destructor passes itself to Clear to undo
// that.
ScriptKernel::ScriptKernel()
{
    g_kernel.Set(this);
}

ScriptKernel::~ScriptKernel()
{
    g_kernel.Clear(this);
}

ScriptKernel* ScriptKernel::Instance()
{
    return g_kernel.Get();
}

// The declared signatures are narrower than what the methods accept: Do takes an optional second
// argument, Lerp also takes vectors, and the vector builders take fewer numbers.
void ScriptKernel::RegisterMembers(const char* key)
{
    PluginNode::RegisterMembers(key);
    Declare(key, "RandSeed", RandSeed);
    DeclareMethod(key, "Sleep", "(FLOAT)", "VOID", 1, &ScriptKernel::Sleep_f);
    DeclareMethod(key, "Do", "(STRING)", "VOID", 1, &ScriptKernel::Do_f);
    DeclareMethod(key, "Delay", "(FLOAT, STRING)", "VOID", 2, &ScriptKernel::Delay_f);
    DeclareMethod(key, "DoFile", "(STRING)", "VOID", 1, &ScriptKernel::DoFile_f);
    DeclareMethod(key, "Print", "(STRING)", "VOID", 1, &ScriptKernel::Print_f);
    DeclareMethod(key, "SetLogLevel", "(INT)", "VOID", 1, &ScriptKernel::SetLogLevel_f);
    DeclareMethod(key, "Rand", "(INT,INT)", "FLOAT", 2, &ScriptKernel::Rand_f);
    DeclareMethod(key, "RandWithSeed", "(INT,INT,INT)", "FLOAT", 3, &ScriptKernel::RandWithSeed_f);
    DeclareMethod(key, "Help", "(STRING)", "VOID", 1, &ScriptKernel::KernelHelp_f);
    DeclareMethod(key, "Vector2", "(FLOAT, FLOAT)", "VECTOR2", 2, &ScriptKernel::Vector2_f);
    DeclareMethod(key, "Vector3", "(FLOAT, FLOAT, FLOAT)", "VECTOR3", 3, &ScriptKernel::Vector3_f);
    DeclareMethod(key, "Vector4", "(FLOAT, FLOAT, FLOAT, FLOAT)", "VECTOR4", 4, &ScriptKernel::Vector4_f);
    DeclareMethod(key, "Quaternion", "(FLOAT, FLOAT, FLOAT, FLOAT)", "QUATERNION", 4, &ScriptKernel::Quaternion_f);
    DeclareMethod(key, "Angle", "(FLOAT, FLOAT, FLOAT)", "QUATERNION", 3, &ScriptKernel::Angle_f);
    DeclareMethod(key, "Struct", "()", "STRUCT", 0, &ScriptKernel::Struct_f);
    DeclareMethod(key, "GetYaw", "(QUATERNION)", "FLOAT", 1, &ScriptKernel::GetYaw_f);
    DeclareMethod(key, "GetPitch", "(QUATERNION)", "FLOAT", 1, &ScriptKernel::GetPitch_f);
    DeclareMethod(key, "GetRoll", "(QUATERNION)", "FLOAT", 1, &ScriptKernel::GetRoll_f);
    DeclareMethod(key, "Lerp", "(FLOAT, FLOAT, FLOAT)", "FLOAT", 3, &ScriptKernel::Lerp_f);
    DeclareMethod(key, "LerpN", "(FLOAT, FLOAT, FLOAT)", "FLOAT", 3, &ScriptKernel::LerpN_f);
    DeclareMethod(key, "DebugMemory", "()", "VOID", 0, &ScriptKernel::DebugMemory_f);
    DeclareMethod(key, "ListSingletons", "()", "VOID", 0, &ScriptKernel::ListSingletons_f);
    DeclareMethod(key, "ListPlugins", "()", "VOID", 0, &ScriptKernel::ListPlugins_f);
    // Registration also sets the starting seed, so the Rand sequence begins at the same point: the
    // first draw from 1 is 46080.
    RandSeed = 1;
}

// Shift-register step: an odd seed is first mixed with the mask, then the seed is halved and
// becomes both the new state and the answer. From 1, 1 ^ 92160 = 92161 gives 46080, and the next
// draw is 23040. A seed from 1 to 65535 stays in that range and does not reach 0.
int32_t ScriptKernel::NextRand()
{
    // Zero is even and halves to zero, so without the restart value the sequence would stay stuck
    // there.
    int32_t seed = RandSeed == 0 ? kZeroSeedRestart : RandSeed;
    if (seed & 1)
        seed ^= kOddSeedMask;
    RandSeed = seed >> 1;
    return RandSeed;
}

SValue ScriptKernel::Sleep_f(int argc, SValue* argv)
{
    ScriptManager* manager = ScriptManager::Instance();
    if (argc < 1 || !manager)
        return SValue(int32_t(0));
    // The manager's answer is passed back to the script as an INT; 0 is also the answer when no
    // time was given or no manager exists.
    return SValue(int32_t(manager->Sleep(argv[0].ToFloat())));
}

SValue ScriptKernel::Do_f(int argc, SValue* argv)
{
    ScriptManager* manager = ScriptManager::Instance();
    if (argc < 1 || !manager)
        return SValue(int32_t(0));
    // Without a second argument the code runs in the caller's current context. A second argument
    // replaces it even when it is not a node, in which case the context is null rather than the
    // current one.
    PluginNode* context = manager->GetContext();
    if (argc >= 2)
        context = argv[1].Type() == TYPE_OBJECT ? dynamic_cast<PluginNode*>(argv[1].GetObject()) : nullptr;
    manager->DoString(argv[0].ToStdString().c_str(), context, true, 0.0f);
    return SValue(int32_t(0));
}

SValue ScriptKernel::Delay_f(int argc, SValue* argv)
{
    // Delayed code gets a null context instead of the caller's, and both arguments must be present
    // or nothing is scheduled.
    if (ScriptManager* manager = ScriptManager::Instance(); manager && argc >= 2)
        manager->DoString(argv[1].ToStdString().c_str(), nullptr, true, argv[0].ToFloat());
    return SValue(int32_t(0));
}

SValue ScriptKernel::DoFile_f(int argc, SValue* argv)
{
    ScriptManager* manager = ScriptManager::Instance();
    if (argc != 1 || !manager)
        return SValue(int32_t(0));
    manager->DoFile(argv[0].ToStdString().c_str());
    // The 1 says only that the file was handed to the manager, not that it ran without errors.
    return SValue(int32_t(1));
}

SValue ScriptKernel::Print_f(int, SValue*)
{
    return SValue(int32_t(0));
}

SValue ScriptKernel::SetLogLevel_f(int, SValue*)
{
    return SValue(int32_t(0));
}

SValue ScriptKernel::Rand_f(int argc, SValue* argv)
{
    // Drawn before the arguments are looked at, so any form of the call advances RandSeed by one
    // step.
    const uint32_t s = uint32_t(NextRand());
    // No arguments give a fraction: a draw of 46080 becomes 46079 / 65534, about 0.703. One
    // argument gives 1 to n, and two or more use the first two as a range.
    if (argc == 0)
        return SValue(float(int32_t(s) - 1) * kRandFraction);
    if (argc == 1)
        return SValue(float(UpTo(s, argv[0].ToInt())));
    return SValue(float(InRange(s, argv[0].ToInt(), argv[1].ToInt())));
}

SValue ScriptKernel::RandWithSeed_f(int argc, SValue* argv)
{
    // A nonzero seed restarts the platform generator, so equal seeds repeat the same result. Seed
    // 0 leaves it alone and draws the next number of the running sequence.
    if (argc >= 1 && argv[0].ToInt() != 0)
        platform::SeedRandom15(uint32_t(argv[0].ToInt()));
    const uint32_t r = uint32_t(platform::Random15());
    if (argc >= 3)
        return SValue(float(InRange(r, argv[1].ToInt(), argv[2].ToInt())));
    if (argc == 2)
        return SValue(float(UpTo(r, argv[1].ToInt())));
    // Reached with the seed alone or no argument: the draw divided by its maximum.
    return SValue(float(r) / float(platform::kRandom15Max));
}

SValue ScriptKernel::KernelHelp_f(int argc, SValue* argv)
{
    if (argc < 1)
        return Help_f(0, argv);
    const std::string key = argv[0].ToStdString();
    // Looks up the registered prototype under the given name and lets it print its own help. The
    // count passed on is 0, so the class name is not taken as an argument there.
    PluginNode* prototype = Plugins::FindRegistered(key);
    if (!prototype) {
        TESSALY_LOG_ERROR_AT("Tessaly::ScriptKernel::Help_f(321)", "Class %s not found", key.c_str());
        return SValue(int32_t(0));
    }
    return prototype->Help_f(0, argv);
}

SValue ScriptKernel::Vector2_f(int argc, SValue* argv)
{
    float c[4];
    int given = 0;
    Components(argc, argv, c, given);
    return SValue(Tessaly::Vector2{c[0], c[1]});
}

SValue ScriptKernel::Vector3_f(int argc, SValue* argv)
{
    float c[4];
    int given = 0;
    Components(argc, argv, c, given);
    return SValue(Tessaly::Vector3{c[0], c[1], c[2]});
}

SValue ScriptKernel::Vector4_f(int argc, SValue* argv)
{
    float c[4];
    int given = 0;
    Components(argc, argv, c, given);
    return SValue(Tessaly::Vector4{c[0], c[1], c[2], c[3]});
}

SValue ScriptKernel::Quaternion_f(int argc, SValue* argv)
{
    float c[4];
    int given = 0;
    Components(argc, argv, c, given);
    // Exactly three numbers are read as Euler angles; any other form, a vector included, supplies
    // the raw components, with missing ones 0.
    if (given == 3) {
        Tessaly::Quaternion q;
        Tessaly::Quaternion::FromEuler(c[0], c[1], c[2], q);
        return SValue(q);
    }
    return SValue(Tessaly::Quaternion{c[0], c[1], c[2], c[3]});
}

SValue ScriptKernel::Angle_f(int argc, SValue* argv)
{
    // Unlike Quaternion, other counts are refused with the usage line and INT 0, so a caller may
    // get a number instead of a quaternion.
    if (argc != 3) {
        TESSALY_LOG_INFO("%s", "ScriptKernel::Angle usage Angle(yaw, pitch, roll)");
        return SValue(int32_t(0));
    }
    Tessaly::Quaternion q;
    Tessaly::Quaternion::FromEuler(argv[0].ToFloat(), argv[1].ToFloat(), argv[2].ToFloat(), q);
    return SValue(q);
}

SValue ScriptKernel::Struct_f(int, SValue*)
{
    return SValue(StructTable());
}

SValue ScriptKernel::GetYaw_f(int argc, SValue* argv)
{
    return EulerResult(argc, argv, 1, "ScriptKernel::GetYaw usage GetYaw(Quaternion)");
}

SValue ScriptKernel::GetPitch_f(int argc, SValue* argv)
{
    return EulerResult(argc, argv, 0, "ScriptKernel::GetPitch usage GetPitch(Quaternion)");
}

SValue ScriptKernel::GetRoll_f(int argc, SValue* argv)
{
    return EulerResult(argc, argv, 2, "ScriptKernel::GetRoll usage GetRoll(Quaternion)");
}

SValue ScriptKernel::Lerp_f(int argc, SValue* argv)
{
    if (argc < 3)
        return LerpUsage();
    // The factor is used as given: from 10 to 20 at 1.5 answers 25.
    return Interpolate(argv[0], argv[1], argv[2].ToFloat(), "Tessaly::ScriptKernel::Lerp_f(267)");
}

SValue ScriptKernel::LerpN_f(int argc, SValue* argv)
{
    if (argc < 3)
        return LerpUsage();
    // Limits the factor to 0 to 1, so from 10 to 20 at 1.5 answers 20, where Lerp would overshoot.
    const float t = std::clamp(argv[2].ToFloat(), 0.0f, 1.0f);
    return Interpolate(argv[0], argv[1], t, "Tessaly::ScriptKernel::LerpN_f(298)");
}

SValue ScriptKernel::DebugMemory_f(int, SValue*)
{
    return SValue(int32_t(0));
}

SValue ScriptKernel::ListSingletons_f(int, SValue*)
{
    ILogSink* sink = GetLogSink();
    PrintLine(sink, "---------------");
    for (PluginRecord* record : PluginList())
        if (record && record->node)
            PrintLine(sink, Format("-g%s --> %s", record->node->GetTypeNameText().c_str(),
                                   record->node->GetTypeName()));
    PrintLine(sink, "---------------");
    return SValue(int32_t(0));
}

SValue ScriptKernel::ListPlugins_f(int, SValue*)
{
    ILogSink* sink = GetLogSink();
    Plugins* root = Plugins::Root();
    if (!root)
        return SValue(int32_t(0));
    PrintLine(sink, Format("Plugins: (%s)", root->GetTypeName()));
    // Depth 1 indents the root's children by four spaces beneath the header line.
    ListTree(sink, root, 1);
    return SValue(int32_t(0));
}

} // namespace Tessaly
