// The plug-in whose script methods are the global functions of every script: the globals table
// carries its identity, so a bare Sleep(1) or Vector3(0, 1, 0) is a call of one of its methods.
// Its only state is the seed of its own random generator. Scripts also reach it as gScriptKernel.
//
// Do runs any text as code: only the game's own scripts may reach it (see ScriptManager.h).
#pragma once
#include "engine/runtime/plugins/PluginNode.h"

#include <cstdint>

namespace Tessaly {

class ScriptKernel : public PluginNode {
    TESSALY_CLASS(ScriptKernel)

public:
    // Records this object as the kernel singleton.
    ScriptKernel();
    ~ScriptKernel() override;

    // The kernel; null when there is none.
    static ScriptKernel* Instance();

    const char* GetTypeName() const override { return "ScriptKernelBase"; }
    int GetNodeKind() const override { return KIND_PLUGIN; }
    // Declares RandSeed and the script methods and sets RandSeed to 1.
    void RegisterMembers(const char* key) override;

    // Steps the kernel generator and answers the new seed.
    int32_t NextRand();

    SValue Sleep_f(int argc, SValue* argv);
    SValue Do_f(int argc, SValue* argv);
    SValue Delay_f(int argc, SValue* argv);
    SValue DoFile_f(int argc, SValue* argv);
    SValue Print_f(int argc, SValue* argv);
    SValue SetLogLevel_f(int argc, SValue* argv);
    SValue Rand_f(int argc, SValue* argv);
    SValue RandWithSeed_f(int argc, SValue* argv);
    SValue KernelHelp_f(int argc, SValue* argv);
    SValue Vector2_f(int argc, SValue* argv);
    SValue Vector3_f(int argc, SValue* argv);
    SValue Vector4_f(int argc, SValue* argv);
    SValue Quaternion_f(int argc, SValue* argv);
    SValue Angle_f(int argc, SValue* argv);
    SValue Struct_f(int argc, SValue* argv);
    SValue GetYaw_f(int argc, SValue* argv);
    SValue GetPitch_f(int argc, SValue* argv);
    SValue GetRoll_f(int argc, SValue* argv);
    SValue Lerp_f(int argc, SValue* argv);
    SValue LerpN_f(int argc, SValue* argv);
    SValue DebugMemory_f(int argc, SValue* argv);
    SValue ListSingletons_f(int argc, SValue* argv);
    SValue ListPlugins_f(int argc, SValue* argv);

    // The state of the kernel generator (Rand); scripts read and assign it by its bare name.
    int32_t RandSeed = 1;
};

} // namespace Tessaly
