/*
 * Prepares materials on the main thread for loads that run on loader threads, and supplies the
 * helpers concrete materials use to build shader variants, bind shaders and textures, hold
 * constant buffers and set fixed-function state. A load started off the main thread passes through
 * onLoad twice, with Notify running in between; m_preparation carries the hand-over and m_prepared
 * records that there is something to give back. Drawing enters at MaterialInstance::Render, which
 * hands itself to its master's Material::Render. The manager registers the instance type and
 * combines the frame targets its materials read.
 */
#include "engine/render/Material.h"

#include "engine/render/BaseTexture.h"
#include "engine/render/IRenderable.h"
#include "engine/render/LightManager.h"
#include "engine/render/Renderer.h"
#include "engine/render/RendererFixedFunction.h"
#include "engine/render/Shader.h"
#include "engine/render/ShaderConstantBuffer.h"
#include "engine/render/ShaderManager.h"
#include "engine/render/Texture.h"
#include "engine/resource/ResourceLoader.h"
#include "engine/runtime/app/Application.h"
#include "engine/runtime/app/Log.h"
#include "engine/runtime/object/TypeCompatibilityTable.h"
#include "engine/runtime/plugins/Plugins.h"
#include "engine/runtime/plugins/ProcessInstance.h"

namespace Tessaly {
namespace {

ProcessInstance<MaterialManager> g_materialManager;

// Also true without an application or a renderer: there is then no frame loop to hand the
// preparation to, so the calling thread does it itself.
bool OnMainThreadForMaterials()
{
    Application* app = Application::Instance();
    return !app || !Renderer::Instance() || app->IsMainThread();
}

} // namespace

TextureInstance* ClassCast(PluginNode* object)
{
    return CheckedCast<TextureInstance>(object);
}

// On a loader thread the first pass moves m_preparation from 0 to 1, queues the entry and returns
// false. Notify sets 2 and resumes the load, and the second pass, finding 2, queues nothing and
// falls through to Resource::onLoad.
bool Material::onLoad()
{
    if (!OnMainThreadForMaterials()) {
        int32_t expected = 0;
        // The queued entry holds a reference until it runs or is dropped.
        if (m_preparation.compare_exchange_strong(expected, 1) && !m_preparationNotice.Queue(*this, *this))
            m_preparation.store(0);
        // Reads the state afresh rather than trusting the exchange, because the main thread may
        // already have run the entry; in that case the load goes on without parking.
        if (m_preparation.load() != 2) {
            m_waitingForLoad.store(true);
            return false;
        }
    } else {
        PrepareOnMainThread();
        // Set before the resource's own load, so a load that stops after this point still leaves
        // onDelete a record of what to give back.
        m_prepared.store(true);
    }
    // Back to 0 so that a later load of the same material can queue a preparation of its own.
    m_preparation.store(0);
    return Resource::onLoad();
}

void Material::Notify(uint32_t)
{
    // A preparation dropped meanwhile took the reference back already.
    if (!m_preparationNotice.TakeRun())
        return;
    // A load given up meanwhile prepares nothing: the next load queues its own preparation. A load
    // still in flight is either running or back in the queue waiting for this preparation.
    const int32_t state = GetLoadingState();
    if (state == LS_LOADING || state == LS_QUEUED) {
        PrepareOnMainThread();
        m_prepared.store(true);
        // Stored before Resume, since the resumed load may test for 2 on another thread at once;
        // seeing 1 it would park again.
        m_preparation.store(2);
        // The load waits parked for this step, not on a spinning thread.
        if (ResourceLoader* loader = ResourceLoader::Instance())
            loader->Resume(this);
    } else {
        m_preparation.store(0);
    }
    // Gives back the queued entry's reference on both branches. It stays last because it may be
    // the final reference, after which no member may be touched.
    Release();
}

bool Material::onUnload()
{
    // Cleared here so that onDelete does not run the unload a second time for the same
    // preparation.
    m_prepared.store(false);
    return Resource::onUnload();
}

bool Material::onDelete()
{
    // A preparation still queued (a load cut short at a quit, whose frames are over) holds a
    // reference no run gives back.
    if (m_preparationNotice.Drop(*this, *this))
        m_preparation.store(0);
    // What a preparation made for a load that never finished (given up, or cut short) is given
    // back as an unload would: no unload runs for a material that never loaded.
    if (m_prepared.load() && GetLoadingState() == LS_NONE)
        onUnload();
    return Resource::onDelete();
}

void Material::Render(MaterialInstance* instance, IRenderable* renderable, int32_t context)
{
    (void)instance;
    if (renderable)
        renderable->RenderGeometry(context);
}

bool Material::SetMaterial(MaterialInstance* instance)
{
    (void)instance;
    return true;
}

bool Material::HasFeatureBit(const DX9::ShaderVariantKey& key, uint32_t n)
{
    // The range test comes first because shifting a 64-bit value by 64 or more is undefined.
    return n < 64 && (key.features >> n & 1u) != 0;
}

void Material::SetFeatureBit(bool value, DX9::ShaderVariantKey& key, uint32_t n)
{
    if (n >= 64)
        return;
    if (value)
        key.features |= uint64_t(1) << n;
    else
        key.features &= ~(uint64_t(1) << n);
}

// Each bit builds on the masks left by the bits before it. With an empty set, bits 3, everything
// allowed and nothing excluded, bit 0 gives {1} and bit 1 then gives {1, 2, 3}.
void Material::AddPermutations(PermutationSet& set, uint64_t bits, uint64_t allowed, uint64_t excluded)
{
    for (uint32_t n = 0; n < 64; ++n)
        if (bits >> n & 1u)
            AddPermutationBit(set, n, allowed, excluded);
}

// Adds the bit alone when it is allowed and not excluded, then joined to each mask that passes the
// same two masks. Those tests look at the existing mask, not at the new bit: with set {1}, n 1,
// allowed 1 and excluded 0, mask 2 is not added but 3 is.
void Material::AddPermutationBit(PermutationSet& set, uint32_t n, uint64_t allowed, uint64_t excluded)
{
    const uint64_t b = uint64_t(1) << (n & 63);
    // New masks are gathered apart so that the loop walks only those present at the start.
    PermutationSet scratch;
    if ((b & allowed) != 0 && (b & excluded) == 0)
        scratch.insert(b);
    for (uint64_t k : set) {
        // A zero mask, the variant without features, has no allowed bit but may still be extended.
        if ((k & allowed) == 0 && k != 0)
            continue;
        if ((k & excluded) != 0)
            continue;
        scratch.insert(k | b);
    }
    set.insert(scratch.begin(), scratch.end());
}

namespace {

// A slot already filled is kept, so calling again fills only what is still empty. A resource of
// the wrong class counts as not found.
void LoadShaderSlot(ShaderManager* shaders, ILoadable* material, ResourceInstance*& slot, const char* name)
{
    if (slot || !name)
        return;
    Resource* shader = shaders->FindResource(name);
    if (!CheckedCast<Shader>(shader))
        return;
    ILoadable::SetInstance(material, &slot, nullptr, 0, shader);
}

} // namespace

bool Material::LoadShaders(ResourceInstance*& vertexSlot, ILoadable* material, const char* vertexName,
                           const char* pixelName, ResourceInstance*& pixelSlot)
{
    ShaderManager* shaders = ShaderManager::Instance();
    if (!shaders)
        return true;
    LoadShaderSlot(shaders, material, vertexSlot, vertexName);
    LoadShaderSlot(shaders, material, pixelSlot, pixelName);
    return true;
}

void Material::SetMaterialColors(const Vector3& ambient, const Vector4& diffuse, const Vector4& specular)
{
    Renderer* renderer = Renderer::Instance();
    if (RendererFixedFunction* set = renderer ? renderer->GetFixedFunction() : nullptr)
        set->SetMaterialColors(ambient, diffuse, specular);
}

void Material::SetFixedLight(uint32_t index, int32_t type, const Vector3& position, const Vector3& direction,
                             const Vector3& color, float range, float cone)
{
    Renderer* renderer = Renderer::Instance();
    RendererFixedFunction* set = renderer ? renderer->GetFixedFunction() : nullptr;
    if (!set)
        return;
    RendererFixedFunction::FixedLight light;
    light.type = type;
    light.position = position;
    light.direction = direction;
    light.color = color;
    light.range = range;
    light.cone = cone;
    set->SetFixedLight(index, light);
}

void Material::SetFixedLights(std::size_t count)
{
    Renderer* renderer = Renderer::Instance();
    RendererFixedFunction* set = renderer ? renderer->GetFixedFunction() : nullptr;
    LightManager* lights = LightManager::Instance();
    if (!set || !lights)
        return;
    // The minimum is taken before narrowing, so a huge count cannot wrap to a small one. A count
    // of 12 sets slots 0 to 7; a count of 3 sets 0 to 2 and marks the rest from 3; a count of 0
    // marks them from 0.
    const uint32_t used = uint32_t(std::min<std::size_t>(count, kFixedLights));
    for (uint32_t i = 0; i < used; ++i) {
        const LightRecord* record = lights->GetLight(i);
        SetFixedLight(i, record->type, record->position, record->direction, record->color, record->range,
                      record->spotCosine);
    }
    set->MarkLightsUnusedFrom(used);
}

uint8_t Material::DeviceShaderModel()
{
    const Renderer* renderer = Renderer::Instance();
    const RendererCaps* caps = renderer ? renderer->GetCaps() : nullptr;
    return caps ? caps->ShaderModel : 0;
}

void Material::SetUVTransform(const Vector2& offset, const Vector2& scale)
{
    Renderer* renderer = Renderer::Instance();
    if (!renderer)
        return;
    // Exact comparison is enough: values merely close to the identity take the general path and
    // give nearly the same coordinates.
    if (offset.x == 0.0f && offset.y == 0.0f && scale.x == 1.0f && scale.y == 1.0f) {
        renderer->SetTextureMatrix(0, nullptr);
        return;
    }
    // (uv + offset) * scale for row vectors (u, v, 1): the third row carries the translation.
    Matrix4 transform = Matrix4::Identity;
    transform.m[0][0] = scale.x;
    transform.m[1][1] = scale.y;
    // The offset is scaled too because it is added before scaling. With u 0.25, offset 0.5 and
    // scale 2, the matrix gives 0.25 * 2 + 1 = 1.5, the same as (0.25 + 0.5) * 2.
    transform.m[2][0] = offset.x * scale.x;
    transform.m[2][1] = offset.y * scale.y;
    renderer->SetTextureMatrix(0, &transform);
}

Shader* Material::ShaderOf(ResourceInstance* slot)
{
    return slot ? CheckedCast<Shader>(slot->GetMaster()) : nullptr;
}

BaseTexture* Material::ReadyTexture(ResourceInstance* slot)
{
    auto* texture = slot ? CheckedCast<BaseTexture>(slot->GetMaster()) : nullptr;
    return texture && texture->IsReadyToDraw() ? texture : nullptr;
}

ShaderConstantBuffer* Material::NewConstantBuffer(uint32_t bytes)
{
    // Creating by type key lets a registered class derived from ShaderConstantBuffer take its
    // place; the plain class serves when nothing suitable is made.
    auto* buffer = dynamic_cast<ShaderConstantBuffer*>(Plugins::CreateByTypeKey(ShaderConstantBuffer::StaticTypeKey()));
    if (!buffer)
        buffer = new ShaderConstantBuffer();
    buffer->SetSize(bytes);
    return buffer;
}

void Material::ReleaseConstantBuffer(ShaderConstantBuffer*& buffer)
{
    if (buffer)
        buffer->ReleaseBuffer();
    // The caller's own pointer is cleared through the reference, so a second release does nothing.
    buffer = nullptr;
}

void Material::ReleaseLeftBuffer(ShaderConstantBuffer*& buffer, const char* where, const char* message)
{
    if (!buffer)
        return;
    TESSALY_LOG_ERROR_AT(where, "%s", message);
    ReleaseConstantBuffer(buffer);
}

// A material that is not loaded answers false without a log line, as that is an ordinary state
// while loading. The checks stop at the first failure, so one call logs one line at most.
bool Material::ShadersAndBuffersReady(ResourceInstance* vertexSlot, ResourceInstance* pixelSlot,
                                      const char* shadersWhere, std::initializer_list<NeededBuffer> buffers)
{
    if (GetLoadingState() != LS_LOADED)
        return false;
    // Below shader model 2 the shaders and buffers are not looked at, so true does not promise
    // that they exist.
    if (DeviceShaderModel() < 2)
        return true;
    if (!ShaderOf(vertexSlot) || !ShaderOf(pixelSlot)) {
        // When both shaders are missing, the vertex shader is the one named.
        TESSALY_LOG_ERROR_AT(shadersWhere, "%s", ShaderOf(vertexSlot) ? "Pixel Shader is NULL" : "Vertex Shader is NULL");
        return false;
    }
    for (const NeededBuffer& needed : buffers)
        if (!needed.buffer) {
            TESSALY_LOG_ERROR_AT(needed.where, "%s", needed.missing);
            return false;
        }
    return true;
}

// The cast is unchecked, so a non-null object in the value must be a PluginNode. Passing the
// attribute found by name ties the slot to that declared member, unlike LoadShaders, which passes
// none.
void Material::BindSlot(ResourceInstance*& slot, const char* name, int index, const SValue& value)
{
    ILoadable::SetInstance(this, &slot, Scriptable::FindAttribute(this, name), index,
                           static_cast<PluginNode*>(value.GetObject()));
}

void MaterialInstance::RegisterMembers(const char* key)
{
    ResourceInstance::RegisterMembers(key);
    Declare(key, "Alpha", Alpha);
}

// Looked up from the master at each call and null when the master is not a Material, so callers
// test the result.
Material* MaterialInstance::GetMaterial() const
{
    return CheckedCast<Material>(GetMaster());
}

void MaterialInstance::Render(IRenderable* renderable, int32_t context)
{
    if (Material* material = GetMaterial())
        material->Render(this, renderable, context);
}

MaterialManager::MaterialManager()
{
    g_materialManager.Set(this);
}

MaterialManager::~MaterialManager()
{
    g_materialManager.Clear(this);
}

MaterialManager* MaterialManager::Instance()
{
    return g_materialManager.Get();
}

void MaterialManager::RegisterPlugins()
{
    RegisterPlugin<MaterialInstance>(this);
}

// Combines the masks bit by bit: one material reading READS_COLOR_DEPTH (1) and another
// READS_REFRACTION (2) give 3. Without materials the answer is 0.
uint32_t MaterialManager::FrameTargetsRead()
{
    uint32_t reads = 0;
    const std::size_t count = GetResourceCount();
    for (std::size_t i = 0; i < count; ++i)
        if (const auto* material = dynamic_cast<const Material*>(GetResourceAt(i)))
            reads |= material->FrameTargetsRead();
    return reads;
}

} // namespace Tessaly
