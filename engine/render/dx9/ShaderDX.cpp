/*
 * Holds the compiled variants of one shader and moves each from request to device shader. A
 * request stores a pending record and starts a compile job; the job builds macros, compiles the
 * tagged source and queues a build, which creates the device shader and stores the resolved
 * record. Cached code enters at the build step once its tag matches the current source. Jobs and
 * builds raise the shared outstanding counter while they live, and code that frees maps waits for
 * it to reach zero before taking the variant lock.
 */
#include "engine/render/dx9/ShaderDX.h"

#include "engine/render/dx9/RendererDX.h"
#include "engine/render/dx9/ShaderMacros.h"
#include "engine/render/dx9/ShaderTexts.h"
#include "engine/render/RendererCaps.h"
#include "engine/render/ShaderManager.h"
#include "engine/resource/File.h"
#include "engine/resource/FileSystem.h"
#include "engine/resource/INotify.h"
#include "engine/runtime/app/Application.h"
#include "engine/runtime/app/Log.h"
#include "engine/runtime/threads/IThreadJob.h"
#include "engine/runtime/threads/JobManager.h"
#include "platform/gpu/ShaderCompiler.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace Tessaly::DX9 {
namespace {

std::atomic<int32_t> g_outstanding{0};
// Guards every shader's variant maps and source. A lock of its own, taken after the manager's and
// the loader's and holding neither: waits for the outstanding work never hold what a job needs.
ICriticalSection g_variantLock;

// Answers null when there is no renderer or it has no device object, so callers need a single
// check.
RendererDX* Device()
{
    RendererDX* renderer = RendererDX::Current();
    return renderer && renderer->GetDevice() ? renderer : nullptr;
}

// Without an application the caller counts as the main thread, so waits still run the
// notifications.
bool OnMainThread()
{
    Application* application = Application::Instance();
    return !application || application->IsMainThread();
}

// One variant's compile on a job worker. Holds the shader through its source users and the
// outstanding counter from creation until it ran, or until it is destroyed without running.
class IShaderCompilerDX : public IThreadJob {
public:
    IShaderCompilerDX(ShaderDX* shader, const ShaderVariantKey& key, const char* const* names, ShaderProfileKey profile)
        : shader_(shader), key_(key), names_(names), profile_(profile)
    {
        // Both counts rise in the constructor, on the requesting thread, so a wait that starts
        // before a worker picks the job up already sees it.
        shader_->AddSourceUsers(1);
        ShaderDX::AddOutstanding(1);
    }
    ~IShaderCompilerDX() override
    {
        if (!done_)
            Finish();
    }
    void Execute() override
    {
        // Set first so that the destructor does not lower the counts a second time.
        done_ = true;
        shader_->Compile(key_, names_, profile_);
        // Comes after Compile, whose queued build has by then raised the counter itself. It goes
        // 1, 2, 1, 0 and does not touch 0 between compile and build, where a waiter would slip
        // through.
        Finish();
    }

private:
    void Finish()
    {
        // The shader is released before the counter drops: at 0 a waiting onDelete may go on and
        // free the shader, so shader_ must not be used after the next line.
        shader_->AddSourceUsers(-1);
        ShaderDX::AddOutstanding(-1);
    }

    ShaderDX* shader_;
    ShaderVariantKey key_;
    // Only the pointer is kept, so the array and its strings must outlive the job.
    const char* const* names_;
    ShaderProfileKey profile_;
    bool done_ = false;
};

// One variant's device shader, made on the main thread by the renderer's notification queue.
class IShaderBuilderDX : public INotify {
public:
    IShaderBuilderDX(ShaderDX* shader, ShaderProfileKey profile, const ShaderVariantKey& key, ShaderCodeBlob code)
        : shader_(shader), profile_(profile), key_(key), code_(std::move(code))
    {
        shader_->AddSourceUsers(1);
        ShaderDX::AddOutstanding(1);
    }
    // The counts taken in the constructor are given back only here, so a queued build has to be
    // notified. The object deletes itself and must not be used afterwards.
    void Notify(uint32_t) override
    {
        shader_->BuildVariant(profile_, key_, code_);
        shader_->AddSourceUsers(-1);
        ShaderDX::AddOutstanding(-1);
        delete this;
    }

private:
    ShaderDX* shader_;
    ShaderProfileKey profile_;
    ShaderVariantKey key_;
    ShaderCodeBlob code_;
};

} // namespace

const std::string& ShaderHeader()
{
    // A function-local static is initialised once even when several workers arrive together.
    static const std::string text = UnpackShaderText(kHeaderShaderBlock, kHeaderShaderBlockSize);
    return text;
}

int32_t ShaderDX::Outstanding()
{
    return g_outstanding.load();
}

void ShaderDX::AddOutstanding(int32_t delta)
{
    g_outstanding.fetch_add(delta);
}

// The caller must not hold the variant lock, since the jobs being waited for need it to store
// their records. Off the main thread this only sleeps and relies on the main thread to run the
// builds. The limit counts rounds of about 1 ms, not clock time, so a limit of 50 allows 50 rounds
// and a limit of 0 returns at once.
void ShaderDX::WaitForOutstanding(int32_t limitMs)
{
    bool pump = OnMainThread();
    for (int32_t waited = 0; g_outstanding.load() > 0 && (limitMs < 0 || waited < limitMs); ++waited) {
        if (Renderer* renderer = Renderer::Instance(); renderer && pump)
            renderer->ProcessNotifications(true);
        // Checked again because the notifications may just have finished the last work, which
        // saves a needless sleep.
        if (g_outstanding.load() > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// The maps should be empty by now, through onDelete or ReleaseAllVariants. One warning is enough,
// however many maps still hold records.
ShaderDX::~ShaderDX()
{
    for (const ShaderVariantMap& map : maps_) {
        if (!map.empty()) {
            TESSALY_LOG_WARNING_AT("Tessaly::DX9::ShaderDX::~ShaderDX(52)", "Shader leak detected (%s)", Name.c_str());
            break;
        }
    }
}

ICriticalSection& ShaderDX::VariantLock()
{
    return g_variantLock;
}

bool ShaderDX::onLoad()
{
    if (Renderer* renderer = Renderer::Instance())
        renderer->AddRendererResource(this);
    return Resource::onLoad();
}

bool ShaderDX::onUnload()
{
    if (Renderer* renderer = Renderer::Instance())
        renderer->RemoveRendererResource(this);
    Refresh();
    return Resource::onUnload();
}

bool ShaderDX::onDelete()
{
    // Once no job refers to the shader nothing else reaches its maps: they are freed without the
    // manager's lock, which whoever deletes the shader may hold in another order (the loader).
    WaitForOutstanding();
    if (Renderer* renderer = Renderer::Instance())
        renderer->RemoveRendererResource(this);
    // The renderer lets go of the shader before its device shaders are freed below.
    if (auto* renderer = dynamic_cast<RendererDX*>(Renderer::Instance()))
        renderer->UnbindShader(this);
    for (ShaderVariantMap& map : maps_)
        FreeDeviceShaders(map);
    return Resource::onDelete();
}

void ShaderDX::Uninit()
{
    ReleaseAllVariants();
    Resource::Uninit();
}

// Pixel shader requests that differ only in masked-out element bits share one record and one
// compile. A lookup with a raw key could miss that record.
ShaderVariantKey ShaderDX::Normalise(ShaderVariantKey key) const
{
    if (Type == 1)
        key.elements &= kPixelShaderElements;
    return key;
}

void ShaderDX::SetSource(const char* text)
{
    // A shader with a file takes its text from there, in LoadSource.
    if (File.Length() != 0)
        return;
    ScopedLock hold(VariantLock());
    FreeSource();
    StoreTaggedSource(ShaderHeader() + (text ? text : ""));
}

void ShaderDX::StoreTaggedSource(std::string text)
{
    // The tag is computed before the move, which leaves `text` without its contents.
    sourceTag_ = ShaderCodeTag(text);
    StoreSource(std::move(text));
}

// Compiles nothing itself: the renderer gets the shader and the two halves of the features, low
// word first. The other key fields are not passed on.
bool ShaderDX::Bind(const ShaderVariantKey& key, const char* const* names)
{
    if (GetLoadingState() == LS_NONE)
        Load();
    SetIdleTime(0.0f);
    if (RendererDX* renderer = RendererDX::Current())
        renderer->SetShader(Type, this, uint32_t(key.features), uint32_t(key.features >> 32), names);
    return true;
}

bool ShaderDX::RequestVariant(const ShaderVariantKey& key, const char* const* names, ShaderProfileKey profile)
{
    {
        // The lock is dropped before GetOrRequestVariant, which takes it itself. Two threads may
        // both get past this check and answer true, but the second lookup there still lets only
        // one of them start a compile.
        ScopedLock hold(VariantLock());
        const ShaderVariantMap& map = maps_[profile.MapIndex()];
        if (map.count(Normalise(key)) != 0)
            return false;
    }
    GetOrRequestVariant(key, names, &profile);
    return true;
}

// Returns a copy of the record, so the caller can read it without the lock. It may still be
// pending, and the caller then has to ask again later.
ShaderVariant ShaderDX::GetOrRequestVariant(ShaderVariantKey key, const char* const* names, const ShaderProfileKey* given)
{
    key = Normalise(key);
    if (GetLoadingState() == LS_NONE)
        Load();
    SetIdleTime(0.0f);
    ShaderManager* manager = ShaderManager::Instance();
    ShaderProfileKey profile = given ? *given : manager ? manager->CurrentProfile() : ShaderProfileKey{};
    {
        ScopedLock hold(VariantLock());
        ShaderVariantMap& map = maps_[profile.MapIndex()];
        auto found = map.find(key);
        if (found != map.end())
            return found->second;
        // The pending record goes in under the same lock as the lookup, so a second request for
        // the key finds it and starts no second job.
        map[key] = ShaderVariant();
    }
    if (manager && manager->DisableShaderCompiler)
        TESSALY_LOG_INFO("Compiling shader %s (%i, %i)", Name.c_str(), int32_t(uint32_t(key.features)),
                         int32_t(uint32_t(key.features >> 32)));
    // Once per process, before the first compile job.
    platform::gpu::InitialiseShaderCompiler();
    JobManager* jobs = JobManager::Instance();
    if (jobs && !jobs->IsShuttingDown()) {
        jobs->AddJob(new IShaderCompilerDX(this, key, names, profile));
    } else {
        // Without a job manager, or while it shuts down, the compile runs on the calling thread
        // before this method returns.
        IShaderCompilerDX job(this, key, names, profile);
        job.Execute();
    }
    // The record is read again because a compile run at once may already have resolved it.
    ScopedLock hold(VariantLock());
    const ShaderVariantMap& map = maps_[profile.MapIndex()];
    auto found = map.find(key);
    // A Refresh in between may have emptied the map: the next request starts again.
    return found != map.end() ? found->second : ShaderVariant();
}

void ShaderDX::SetRecord(ShaderProfileKey profile, const ShaderVariantKey& key, const ShaderVariant& record)
{
    ScopedLock hold(VariantLock());
    maps_[profile.MapIndex()][key] = record;
}

// The failed record stays in the map as resolved, with no code and no device shader. Later
// requests find it and do not compile again.
void ShaderDX::MarkFailed(ShaderProfileKey profile, const ShaderVariantKey& key)
{
    ShaderVariant failed;
    failed.resolved = true;
    SetRecord(profile, key, failed);
}

bool ShaderDX::LoadSource(uint32_t& tag)
{
    // The file is read before the variant lock: opening it takes the file system's lock, which
    // other threads hold while they wait for the renderer's.
    if (!HasSource() && File.Length() != 0) {
        std::string path = std::string("shaders/") + File.c_str() + ".cgfx";
        FileSystem* files = FileSystem::Instance();
        // The type is qualified because the member File hides its name here.
        Tessaly::File* file = files ? files->OpenFile(path.c_str(), 1) : nullptr;
        if (!file || file->GetLength() == 0 || !file->GetData()) {
            if (file)
                file->Delete();
            TESSALY_LOG_ERROR_AT("Tessaly::DX9::ShaderDX::Compile(435)", "Shader not found %s", path.c_str());
            // Nothing is stored on failure, so a later call tries the file again.
            return false;
        }
        std::string text = ShaderHeader() + std::string(reinterpret_cast<const char*>(file->GetData()), file->GetLength());
        file->Delete();
        ScopedLock hold(VariantLock());
        // Two threads may have read the file at the same time; the first to get here stores its
        // text and the other drops its own.
        if (!HasSource())
            StoreTaggedSource(std::move(text));
    }
    ScopedLock hold(VariantLock());
    tag = sourceTag_;
    return HasSource();
}

bool ShaderDX::ReadSource(std::string& source, uint32_t& tag)
{
    if (!LoadSource(tag))
        return false;
    // The lock was free since LoadSource returned, so the source is checked again. Text and tag
    // are copied under one lock so that they belong together, and the compile then works on its
    // own copy without holding it.
    ScopedLock hold(VariantLock());
    if (!HasSource())
        return false;
    source = GetSource();
    tag = sourceTag_;
    return true;
}

uint32_t ShaderDX::SourceTag()
{
    ScopedLock hold(VariantLock());
    return HasSource() ? sourceTag_ : 0;
}

// Each return of false first marks the variant failed; otherwise it would stay pending and not be
// requested again.
bool ShaderDX::Compile(ShaderVariantKey key, const char* const* names, ShaderProfileKey profile)
{
    key = Normalise(key);
    if (profile.shaderModel == 0 || (!HasSource() && File.Length() == 0) || Type > 1) {
        MarkFailed(profile, key);
        return false;
    }
    TESSALY_LOG_DEBUG("Compiling %s shader: %s (%i)", Type == 0 ? "vertex" : "pixel", Name.c_str(),
                      int32_t(uint32_t(key.features)));
    ShaderMacroInput input;
    input.type = int(Type);
    input.key = key;
    input.names = names;
    input.profile = profile;
    Renderer* renderer = Renderer::Instance();
    // With no renderer or no caps to ask, hardware shadow maps are assumed to be there.
    input.hardwareShadowMaps = !renderer || !renderer->GetCaps() || renderer->GetCaps()->HardwareDepthTextures != 0;
    std::vector<platform::gpu::ShaderMacro> macros;
    std::string error;
    if (!BuildShaderMacros(input, macros, error)) {
        TESSALY_LOG_ERROR_AT("Tessaly::DX9::ShaderDX::Compile", "'%s': %s", Name.c_str(), error.c_str());
        MarkFailed(profile, key);
        return false;
    }
    std::string source;
    uint32_t tag = 0;
    if (!ReadSource(source, tag)) {
        MarkFailed(profile, key);
        return false;
    }
    platform::gpu::ShaderCompileOutput output;
    bool compiled = platform::gpu::CompileShader(platform::gpu::ShaderStage(Type), source.data(), source.size(), macros,
                                                 output);
    // A message does not mean failure: with a successful compile it is logged as a warning and the
    // build still follows.
    if (!output.message.empty()) {
        std::string text = output.message.substr(0, kMaxMessage);
        if (compiled)
            TESSALY_LOG_WARNING_AT("Tessaly::DX9::ShaderDX::Compile(491)", "'%s'(%i): %s", Name.c_str(), output.line,
                                   text.c_str());
        else
            TESSALY_LOG_ERROR_AT("Tessaly::DX9::ShaderDX::Compile(489)", "'%s'(%i): %s", Name.c_str(), output.line,
                                 text.c_str());
        SetRecord(profile, key, ShaderVariant());
    }
    if (!compiled) {
        MarkFailed(profile, key);
        return false;
    }
    // The tag is stored together with the GLSL, so the build and a later run can tell whether the
    // code still matches the source.
    QueueBuild(profile, key, std::make_shared<const std::vector<uint8_t>>(MakeShaderCode(tag, output.glsl)));
    return true;
}

// `build` must not be touched after either call: Notify deletes it, and a queued one may already
// have run on the main thread.
void ShaderDX::QueueBuild(ShaderProfileKey profile, const ShaderVariantKey& key, ShaderCodeBlob code)
{
    auto* build = new IShaderBuilderDX(this, profile, key, std::move(code));
    if (Renderer* renderer = Renderer::Instance())
        renderer->QueueNotification(build);
    else
        build->Notify(0);
}

bool ShaderDX::QueueCachedVariant(ShaderProfileKey profile, const ShaderVariantKey& key, const ShaderCodeBlob& code)
{
    // Code compiled from another text (or under another header or compiler) is a miss: the
    // variant compiles again when asked for.
    std::string glsl;
    uint32_t tag = 0;
    // The unpacked text is not used here; this only tests that the code is readable and carries
    // the current tag. BuildVariant unpacks it again.
    if (!code || !LoadSource(tag) || !ReadShaderCode(code->data(), code->size(), tag, glsl))
        return false;
    {
        ScopedLock hold(VariantLock());
        ShaderVariantMap& map = maps_[profile.MapIndex()];
        if (map.count(key) != 0)
            return false;
        // The pending record is in place before the build is queued, so a request arriving in
        // between waits for the build and does not compile.
        map[key] = ShaderVariant();
    }
    QueueBuild(profile, key, code);
    return true;
}

// The record is resolved on every path, even without a device or when creation fails, and keeps
// its code for CopyVariants to hand out.
void ShaderDX::BuildVariant(ShaderProfileKey profile, const ShaderVariantKey& key, const ShaderCodeBlob& code)
{
    ShaderVariant record;
    record.code = code;
    record.resolved = true;
    RendererDX* renderer = Device();
    std::string glsl;
    // Without a device (a quit before the first frame) the variant stays without device shaders.
    const bool device = renderer && renderer->GetDevice() && renderer->GetDevice()->HasDevice();
    // The tag is compared with the source as it is now, so code whose source was replaced or freed
    // after the compile gets no device shader.
    if (device && Type <= 1 && code && ReadShaderCode(code->data(), code->size(), SourceTag(), glsl)) {
        std::string error;
        uint32_t shader =
            renderer->GetDevice()->CreateShader(platform::gpu::ShaderStage(Type), glsl.data(), glsl.size(), &error);
        if (shader == 0)
            TESSALY_LOG_ERROR_AT("Tessaly::DX9::IShaderBuilderDX::Notify", "'%s': %s", Name.c_str(), error.c_str());
        (Type == 0 ? record.vertexShader : record.pixelShader) = shader;
    }
    // The finished record is stored in one step under the lock, so other threads see it either
    // pending or complete.
    SetRecord(profile, key, record);
}

// The ids are set to 0 even without a device. `code` and `resolved` stay, so these variants are
// not compiled again but answer 0 from FindVariant.
void ShaderDX::DeleteDeviceShaders(ShaderVariantMap& map)
{
    RendererDX* renderer = Device();
    for (auto& [key, record] : map) {
        if (renderer) {
            renderer->DeleteDeviceShader(record.vertexShader);
            renderer->DeleteDeviceShader(record.pixelShader);
        }
        record.vertexShader = 0;
        record.pixelShader = 0;
    }
}

void ShaderDX::FreeDeviceShaders(ShaderVariantMap& map)
{
    DeleteDeviceShaders(map);
    map.clear();
}

void ShaderDX::OnDeviceRelease()
{
    // The wait must come before the lock: a job blocked on the lock would keep the counter above 0
    // forever. It also keeps a late build from adding a device shader after the loop.
    WaitForOutstanding();
    ScopedLock hold(VariantLock());
    for (ShaderVariantMap& map : maps_)
        DeleteDeviceShaders(map);
}

void ShaderDX::ReleaseAllVariants()
{
    // Waits before locking for the same reason as OnDeviceRelease. With the maps empty, the next
    // request for a key compiles it afresh.
    WaitForOutstanding();
    ScopedLock hold(VariantLock());
    for (ShaderVariantMap& map : maps_)
        FreeDeviceShaders(map);
}

void ShaderDX::Refresh()
{
    // Only text that came from a file is dropped, since it can be read again; text given to
    // SetSource has to stay.
    if (File.Length() != 0 && HasSource()) {
        ScopedLock hold(VariantLock());
        // A job or build still using the source makes the refresh give up with source and variants
        // untouched.
        if (GetSourceUsers() > 0) {
            TESSALY_LOG_PLAIN_ERROR("%s", "File is beign used, cannot refresh it now");
            return;
        }
        FreeSource();
        sourceTag_ = 0;
    }
    // The lock above ended with its block, because this call waits for jobs and then locks for
    // itself.
    ReleaseAllVariants();
    if (ShaderManager* manager = ShaderManager::Instance(); manager && File.Length() != 0)
        manager->CloseSourceFile(File.c_str());
}

// The copied records share their code blobs with the map, so the copy is cheap and the code
// outlives a later release. The device shader ids are plain numbers and do not keep anything
// alive.
ShaderVariantMap ShaderDX::CopyVariants(ShaderProfileKey profile)
{
    ScopedLock hold(VariantLock());
    return maps_[profile.MapIndex()];
}

size_t ShaderDX::CountVariants()
{
    ScopedLock hold(VariantLock());
    size_t count = 0;
    for (const ShaderVariantMap& map : maps_)
        count += map.size();
    return count;
}

// Only the low 16 bits of the first two words are used. The words {3, 1, 0x10, 0x2} give elements
// 3, passFlags 1 and features 0x200000010.
uint32_t ShaderDX::FindVariant(const uint32_t key[4], const char* const* names)
{
    ShaderVariantKey variant;
    variant.elements = uint16_t(key[0]);
    variant.passFlags = uint16_t(key[1]);
    variant.features = uint64_t(key[2]) | uint64_t(key[3]) << 32;
    ShaderVariant record = GetOrRequestVariant(variant, names, nullptr);
    // A pending variant answers 0 just as a failed one does, so the caller cannot tell them apart.
    if (!record.resolved)
        return 0;
    return Type == 0 ? record.vertexShader : record.pixelShader;
}

} // namespace Tessaly::DX9
