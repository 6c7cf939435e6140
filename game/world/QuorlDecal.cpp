/*
 * Redraws selected triangles of an existing surface as a decal. Generate, run on joining a scene
 * and again from Tick while pending, picks a mesh, a skinned body or the terrain, and one of the
 * SelectOn methods gathers 16-bit indices in a shared scratch list and copies them to m_indices.
 * Tick ages the decal, follows its target and asks for removal. Render hands the sphere and
 * opacity to the material, which calls back RenderGeometry; that sets the transform matching the
 * target kind and ends in DrawSelection. Selection and drawing have to use the same space and the
 * same vertex buffer, or the indices name the wrong triangles.
 */
#include "game/world/QuorlDecal.h"

#include "engine/model/MeshResource.h"
#include "engine/model/SkinModel.h"
#include "engine/model/SkinModelInstance.h"
#include "engine/physics/PhysicManager.h"
#include "engine/render/Material.h"
#include "engine/render/RenderBuffer.h"
#include "engine/render/RenderScene.h"
#include "engine/render/Renderer.h"
#include "engine/resource/Scene.h"
#include "engine/resource/SceneManager.h"
#include "engine/runtime/app/Application.h"
#include "engine/runtime/math/TriangleDistance.h"
#include "engine/runtime/plugins/Plugins.h"
#include "game/characters/Character.h"
#include "game/combat/ShootManager.h"
#include "game/mapobjects/MapActor.h"
#include "game/render/QuorlMaterialInstance.h"
#include "game/session/TalvexApp.h"
#include "game/settings/Config.h"
#include "game/world/DecalTriangles.h"
#include "game/world/terrain/QuorlHeightmap.h"

#include <algorithm>
#include <memory>

using namespace Tessaly;

namespace {

constexpr int32_t kDecalWorldTransform = 0;
constexpr int32_t kDecalTriangleList = 3;
constexpr uint32_t kTransparentMask = 2;
constexpr float kCornerExtent = 1000.0f;

// The selected indices of one generation, shared by every decal; made at the first generation
// and freed by the application's at-exit list (or at the end of the process without one).
std::unique_ptr<std::vector<uint16_t>>& DecalScratch()
{
    static std::unique_ptr<std::vector<uint16_t>> scratch;
    return scratch;
}

class FreeScratch : public TalvexApp::IAtExit {
public:
    void Run() override { DecalScratch().reset(); }
};

// Hands out the one shared list, emptied. The caller must copy its result out before another
// generation starts, since that clears the same list.
std::vector<uint16_t>& TakeDecalScratch()
{
    std::unique_ptr<std::vector<uint16_t>>& scratch = DecalScratch();
    if (!scratch) {
        scratch = std::make_unique<std::vector<uint16_t>>();
        // Room for the largest cap, 4096 triangles of 3 indices, so 12288 entries.
        scratch->reserve(std::size_t(QuorlDecal::kSkinTriangles) * 3);
        if (TalvexApp* app = TalvexApp::Instance())
            app->AddAtExit(new FreeScratch);
    }
    scratch->clear();
    return *scratch;
}

// Holds `node` in `slot` with one reference, letting the old one go.
template <typename T>
void Hold(T*& slot, T* node)
{
    // The new reference is taken before the old one is dropped, so holding the same node again
    // cannot bring its count to zero in between.
    if (node)
        node->AddRef();
    T* old = slot;
    // The slot is changed before the release, so code run by that release no longer finds the old
    // node here.
    slot = node;
    if (old)
        old->Release();
}

// The mesh of a map object: its first destroyable mesh when that is a mesh instance, else its
// first resource as one. `fromResource` tells which.
MeshResourceInstance* MeshOf(const MapActor& actor, bool& fromResource)
{
    fromResource = false;
    if (auto* mesh = dynamic_cast<MeshResourceInstance*>(actor.DestroyableMesh[0]))
        return mesh;
    // Set even when the cast below fails, so the flag means something only with a non-null result.
    fromResource = true;
    return dynamic_cast<MeshResourceInstance*>(actor.Resource[0]);
}

SkinModelInstance* SkinOf(PluginNode* node)
{
    // A null node casts to null, so Generate may pass a target that was not found.
    auto* character = dynamic_cast<Character*>(node);
    return character ? character->GetSkinModel() : nullptr;
}

// Not loaded yet (or being reloaded): its CPU copies are still to come.
bool Loading(const ILoadable& object)
{
    return object.GetLoadingState() != LS_LOADED;
}

// The mirrored draw of a skinned model: scale (-1, 1, 1), then the instance's world matrix.
Matrix4 MirroredWorld(const SkinModelInstance& skin)
{
    Matrix4 mirror = Matrix4::Identity;
    mirror.m[0][0] = -1.0f;
    Matrix4 world;
    skin.GetWorldMatrix(world);
    Matrix4::Multiply(mirror, world, world);
    return world;
}

// Takes a world point into the local space of `placed`. Moving the one centre is cheaper than
// moving all the triangles it is tested against.
Vector3 ToSpaceOf(const Matrix4& placed, const Vector3& point)
{
    Matrix4 inverse;
    inverse.SetInverse(placed);
    Vector3 out;
    Matrix4::TransformPoint(inverse, point, out);
    return out;
}

int32_t GfxQuality()
{
    const Config* config = Config::Instance();
    // Without a configuration the value is 5, so Render's test for 0 does not stop the drawing.
    return config ? config->GfxQuality : 5;
}

} // namespace

QuorlDecal::QuorlDecal()
{
    // The bits of i choose the signs of x, y and z: i = 3 gives (1000, 1000, -1000).
    for (int i = 0; i < 8; ++i)
        m_corners[i] = {i & 1 ? kCornerExtent : -kCornerExtent, i & 2 ? kCornerExtent : -kCornerExtent,
                        i & 4 ? kCornerExtent : -kCornerExtent};
}

QuorlDecal::~QuorlDecal()
{
    // Repeats the clean-up of OnRemoveFromScene, for a decal destroyed without having passed
    // through it. The parent is let go only here or by SetParent.
    ReleaseTarget();
    Hold<PluginNode>(m_parent, nullptr);
    if (RenderScene* scene = IRenderable::Scene.load())
        scene->RemoveRenderable(this);
}

void QuorlDecal::RegisterMembers(const char* key)
{
    Entity::RegisterMembers(key);
    Declare(key, "Radius", Radius);
    Declare(key, "Material", Material, &QuorlDecal::SetMaterialCB);
}

void QuorlDecal::SetMaterial(PluginNode* material)
{
    // Goes through the callback that RegisterMembers declares for the attribute, so both ways of
    // setting a material share one binding.
    SetMaterialCB(SValue(static_cast<Scriptable*>(material)), 0);
}

void QuorlDecal::SetMaterialCB(const SValue& value, int index)
{
    ILoadable::SetInstance(this, &Material, Scriptable::FindAttribute(this, "Material"), index,
                           static_cast<PluginNode*>(value.GetObject()));
}

void QuorlDecal::SetParent(PluginNode* parent)
{
    Hold(m_parent, parent);
}

void QuorlDecal::SetLife(float remaining, float total)
{
    m_remainingLife = remaining;
    m_totalLife = total;
}

void QuorlDecal::Place(const Placement& placement)
{
    SetMaterial(placement.material);
    Radius = placement.radius;
    SetPosition(placement.position);
    SetLife(placement.remainingLife, placement.totalLife);
    m_attached = placement.attached;
    SetParent(placement.parent);
}

QuorlDecal* QuorlDecal::AddVolatile(const Placement& placement)
{
    SceneManager* scenes = SceneManager::Instance();
    Tessaly::Scene* scene = scenes ? scenes->GetCurrentScene() : nullptr;
    QuorlDecal* decal = scene ? GetPlugin<QuorlDecal>() : nullptr;
    if (!decal)
        return nullptr;
    // Must come before the scene takes the decal: OnAddToScene generates at once and reads the
    // position, radius and parent set here.
    decal->Place(placement);
    scene->AddVolatileObject(decal);
    return decal;
}

// ---- Scene -------------------------------------------------------------------------------------

void QuorlDecal::OnAddToScene()
{
    // Lets a decal that was removed and added again ask for its removal a second time.
    m_removing = false;
    SetActivationType(ACTIVATION_ALWAYS);
    Entity::OnAddToScene();
    Renderer* renderer = Renderer::Instance();
    if (RenderScene* scene = renderer ? renderer->GetMainScene() : nullptr)
        scene->AddRenderable(this);
    Generate();
}

void QuorlDecal::OnRemoveFromScene()
{
    // The parent stays held, so a decal added again generates on the same parent.
    ReleaseTarget();
    m_pending = false;
    if (RenderScene* scene = IRenderable::Scene.load())
        scene->RemoveRenderable(this);
    Entity::OnRemoveFromScene();
}

void QuorlDecal::RemoveSelf()
{
    if (m_removing)
        return;
    // Tick can come back here while the removal is still outstanding; the flag lets only the first
    // call ask for it.
    m_removing = true;
    if (SceneManager* scenes = SceneManager::Instance())
        scenes->RemoveDeleted(this);
}

// Returns the decal to having no selection. It leaves m_pending, the life and the parent alone, so
// callers that need those changed do it themselves.
void QuorlDecal::ReleaseTarget()
{
    Hold<Entity>(m_target, nullptr);
    Hold<MeshResourceInstance>(m_mesh, nullptr);
    Hold<SkinModelInstance>(m_skin, nullptr);
    m_indices.clear();
    m_indices.shrink_to_fit();
    m_triangleCount = 0;
    m_kind = TargetKind::None;
    m_absoluteParts = false;
}

// ---- Generation --------------------------------------------------------------------------------

void QuorlDecal::Generate()
{
    ReleaseTarget();
    m_pending = false;
    // A given parent is taken without a search, even when it turns out to have neither mesh nor
    // skin.
    PluginNode* target = m_parent ? m_parent : FindTargetBelow();
    auto* actor = dynamic_cast<MapActor*>(target);
    bool fromResource = false;
    MeshResourceInstance* mesh = actor ? MeshOf(*actor, fromResource) : nullptr;
    // A mesh wins over a skin, so at most one of m_mesh and m_skin is held after a selection.
    SkinModelInstance* skin = mesh ? nullptr : SkinOf(target);
    QuorlHeightmap* terrain = nullptr;
    if (!mesh && !skin) {
        // True when the parent is the current level itself. Both sides are brought to the same
        // interface before their addresses are compared, because the address of a base can differ
        // from that of the object. Two nulls also compare equal, but TerrainBelow then finds no
        // level and returns null.
        const bool levelParent = m_parent && static_cast<void*>(dynamic_cast<ITerrainSource*>(m_parent)) ==
                                                 static_cast<void*>(ITerrainSource::Current());
        terrain = (!m_parent || levelParent) ? TerrainBelow() : nullptr;
        // A parent that gives nothing ends the decal. Without a parent it waits only while the
        // level's terrain is loading; otherwise it stays without a selection until its life runs
        // out, or until the next tick if it is attached.
        if (!terrain) {
            if (m_parent)
                RemoveSelf();
            else
                m_pending = ITerrainSource::Current() && ITerrainSource::Current()->GetTerrain() &&
                            Loading(*ITerrainSource::Current()->GetTerrain());
            return;
        }
        // From here the target is the level that owns the terrain, so m_target can be set for
        // terrain decals too; Render draws nothing without it.
        target = dynamic_cast<PluginNode*>(ITerrainSource::Current());
    }
    // The flag makes the static cast to Entity valid; a target without it is not held.
    if (target && (target->GetFlags() & NODE_ENTITY))
        Hold(m_target, static_cast<Entity*>(target));
    if (m_attached && m_target) {
        Matrix4 world;
        // The decal's place in the target's own space. With an unrotated target at (10, 0, 0) and
        // the decal at (12, 0, 0) it is (2, 0, 0), which Tick turns back into a world position
        // once the target has moved.
        m_attachOffset = ToSpaceOf(m_target->GetWorldMatrix(world), Pos);
    }
    Outcome outcome = mesh ? SelectOnMesh(*mesh, fromResource) : skin ? SelectOnSkin(*skin) : SelectOnTerrain(*terrain);
    if (outcome == Outcome::Pending) {
        // Nothing stays held while waiting; the next tick chooses the target afresh.
        ReleaseTarget();
        m_pending = true;
    } else if (outcome == Outcome::Ended) {
        // Tick removes a decal when its life is below 0, so the first time step greater than zero
        // ends this one.
        m_remainingLife = 0.0f;
    }
}

PluginNode* QuorlDecal::FindTargetBelow() const
{
    PhysicManager* physics = PhysicManager::Instance();
    if (!physics)
        return nullptr;
    // The search square lies in x and z only, so objects at other heights come back too; the
    // distance below, which includes y, ranks them.
    std::vector<PluginNode*> owners =
        physics->Query2D({Pos.x - Radius, Pos.z - Radius}, {Pos.x + Radius, Pos.z + Radius}, 255, 255);
    PluginNode* best = nullptr;
    float bestDistance = 0.0f;
    for (PluginNode* owner : owners) {
        auto* actor = dynamic_cast<MapActor*>(owner);
        bool fromResource = false;
        // The same tests as in Generate, so the owner chosen here also yields a mesh or a skin
        // there.
        const bool usable = (actor && MeshOf(*actor, fromResource)) || SkinOf(owner);
        if (!usable)
            continue;
        const Vector3 d = static_cast<Entity*>(owner)->Pos - Pos;
        const float distance = d.x * d.x + d.y * d.y + d.z * d.z;
        // Squared distances are enough for comparing: offsets (3, 0, 4) and (0, 6, 0) give 25 and
        // 36, and the first wins. On a tie the earlier owner stays.
        if (!best || distance < bestDistance) {
            best = owner;
            bestDistance = distance;
        }
    }
    return best;
}

QuorlDecal::Outcome QuorlDecal::SelectOnMesh(MeshResourceInstance& mesh, bool fromResource)
{
    MeshResource* resource = mesh.GetMesh();
    // Both the instance and its resource must be loaded. An instance without a resource is not
    // waited for; it ends the decal further down.
    if (Loading(mesh) || (resource && Loading(*resource)))
        return Outcome::Pending;
    Hold(m_mesh, &mesh);
    m_kind = TargetKind::Mesh;
    const MeshResource::Indices indices = resource ? resource->GetIndices() : MeshResource::Indices{};
    uint32_t vertexCount = 0, stride = 0;
    const float* positions = resource ? resource->GetPositions(vertexCount, stride) : nullptr;
    // Without a resource indices.data is null, so the test stops before resource is used. Only
    // 16-bit indices are accepted, because m_indices stores 16 bits.
    if (!indices.data || indices.is32Bit || !resource->GetVertexBuffer() || !positions)
        return Outcome::Ended;
    const auto* index16 = static_cast<const uint16_t*>(indices.data);
    TakeDecalScratch();
    Matrix4 world;
    const Vector3 centre = ToSpaceOf(mesh.GetWorldMatrix(world), Pos);
    if (fromResource && resource->MeshMatrices) {
        m_absoluteParts = mesh.HasAbsoluteMatrices();
        for (uint32_t i = 0; i < resource->GetPartCount(); ++i) {
            const MeshRange* part = resource->GetPart(i);
            // The sum is made in 64 bits so that it cannot wrap; a part reaching past the index
            // list is skipped and the others still count.
            if (uint64_t(part->firstIndex) + part->indexCount > indices.count)
                continue;
            // A part without a matrix of its own is tested where the whole mesh is.
            Matrix4 placed;
            const Vector3 partCentre = mesh.GetPlacedPartMatrix(i, placed) ? ToSpaceOf(placed, Pos) : centre;
            // Neither the scratch list nor m_triangleCount is reset between parts, so the
            // selection builds up over the whole mesh.
            SelectTriangles(index16 + part->firstIndex, part->indexCount, positions, vertexCount, partCentre,
                            kPartTriangles);
        }
    } else {
        SelectTriangles(index16, indices.count, positions, vertexCount, centre, kMeshTriangles);
    }
    // Copied because the scratch list is cleared by the next generation of any decal.
    m_indices = *DecalScratch();
    return Outcome::Done;
}

QuorlDecal::Outcome QuorlDecal::SelectOnSkin(SkinModelInstance& skin)
{
    SkinModel* model = skin.GetSkinModel();
    if (Loading(skin) || (model && Loading(*model)))
        return Outcome::Pending;
    Hold(m_skin, &skin);
    m_kind = TargetKind::Skin;
    uint32_t indexCount = 0, vertexCount = 0;
    bool is32Bit = false;
    const uint16_t* indices = model ? model->GetIndexData(indexCount, is32Bit) : nullptr;
    // Level 0's positions: the buffers the decal draws.
    const float* positions = model ? model->GetVertexPositions(0, vertexCount) : nullptr;
    if (!indices || is32Bit || !positions)
        return Outcome::Ended;
    TakeDecalScratch();
    // The decal in the model space of the mirrored draw, then in the axes of the model's positions
    // copy, which holds each vertex of that space negated: a point reflection keeps distances, so
    // the test on the copy is the test on the drawn triangles.
    const Vector3 drawn = ToSpaceOf(MirroredWorld(skin), Pos);
    // A drawn centre of (1, 2, 3) is tested as (-1, -2, -3). GetDrawCentre gives the material the
    // centre without this change of sign.
    const Vector3 centre{-drawn.x, -drawn.y, -drawn.z};
    SelectTriangles(indices, indexCount, positions, vertexCount, centre, kSkinTriangles);
    m_indices = *DecalScratch();
    return Outcome::Done;
}

QuorlDecal::Outcome QuorlDecal::SelectOnTerrain(QuorlHeightmap& terrain)
{
    m_kind = TargetKind::Terrain;
    // Remembered so that TerrainUnchanged can tell whether the stored indices still fit the grid.
    m_terrainCellsX = terrain.GetCellsX();
    m_terrainCellsZ = terrain.GetCellsZ();
    std::vector<TerrainTriangle> triangles;
    terrain.GetTrianglesUnder({Pos.x - Radius, Pos.z - Radius}, {Pos.x + Radius, Pos.z + Radius}, triangles);
    const float limit = Radius * Radius;
    // These pointers lead into `triangles`, which must not grow or shrink until the second loop is
    // done.
    std::vector<const TerrainTriangle*> selected;
    uint32_t lowest = UINT32_MAX;
    for (const TerrainTriangle& t : triangles) {
        if (selected.size() >= kTerrainTriangles)
            break;
        // Squared distance against squared radius, which avoids a root; a triangle exactly at the
        // radius is left out.
        if (SquaredDistanceToTriangle(Pos, t.position[0], t.position[1], t.position[2]) >= limit)
            continue;
        selected.push_back(&t);
        // The smallest vertex index of the selection becomes the base vertex, so that large
        // terrain indices fit in 16 bits: 70000, 70001 and 70300 are stored as 0, 1 and 300.
        lowest = std::min({lowest, t.index[0], t.index[1], t.index[2]});
    }
    std::vector<uint16_t>& scratch = TakeDecalScratch();
    for (const TerrainTriangle* t : selected) {
        // Offsets past 16 bits cannot be drawn from this base vertex.
        if (std::max({t->index[0], t->index[1], t->index[2]}) - lowest > UINT16_MAX)
            continue;
        for (uint32_t index : t->index)
            scratch.push_back(uint16_t(index - lowest));
    }
    // An empty selection would otherwise leave UINT32_MAX as the base.
    m_baseVertex = selected.empty() ? 0 : lowest;
    // Counted from the scratch list and not from `selected`, because the loop above may have
    // skipped triangles.
    m_triangleCount = uint32_t(scratch.size() / 3);
    m_indices = scratch;
    return Outcome::Done;
}

void QuorlDecal::SelectTriangles(const uint16_t* indices, uint32_t count, const float* positions,
                                 uint32_t vertexCount, const Vector3& centre, uint32_t cap)
{
    // Needs TakeDecalScratch to have run, since the list is used without a null test, and relies
    // on ReleaseTarget having set m_triangleCount to 0 at the start of Generate.
    DecalTriangles{indices, count, positions, vertexCount}.Select(centre, Radius, cap, m_triangleCount, *DecalScratch());
}

QuorlHeightmap* QuorlDecal::TerrainBelow() const
{
    ITerrainSource* level = ITerrainSource::Current();
    QuorlHeightmap* terrain = level ? level->GetTerrain() : nullptr;
    if (!terrain || terrain->GetLoadingState() != LS_LOADED || !terrain->HasHeights())
        return nullptr;
    const Vector3 low = terrain->GetBoundsMin(), high = terrain->GetBoundsMax();
    // The decal's square only has to overlap the terrain's bounds: at x = 101 with radius 2 it
    // still reaches a terrain that ends at 100. Height is not looked at.
    const bool inside = Pos.x + Radius > low.x && Pos.x - Radius < high.x && Pos.z + Radius > low.z &&
                        Pos.z - Radius < high.z;
    return inside ? terrain : nullptr;
}

bool QuorlDecal::TerrainUnchanged() const
{
    ITerrainSource* level = ITerrainSource::Current();
    QuorlHeightmap* terrain = level ? level->GetTerrain() : nullptr;
    // The stored indices follow the vertex layout of the grid, so with other cell counts they
    // would name other triangles.
    return terrain && terrain->GetLoadingState() == LS_LOADED && terrain->GetCellsX() == m_terrainCellsX &&
           terrain->GetCellsZ() == m_terrainCellsZ;
}

// ---- Frame -------------------------------------------------------------------------------------

void QuorlDecal::Tick()
{
    RenderMask = kTransparentMask;
    const uint32_t material = Material ? Material->GetSerial() : 0u;
    // At most one of the two is held, so the OR yields the serial of that one, or 0.
    uint32_t owner = (m_mesh ? m_mesh->GetSerial() : 0u) | (m_skin ? m_skin->GetSerial() : 0u);
    if (m_kind == TargetKind::Terrain)
        if (ITerrainSource* level = ITerrainSource::Current())
            if (QuorlHeightmap* terrain = level->GetTerrain())
                owner = terrain->GetSerial();
    // The target fills the high half and the material the low half, so ordering by key groups
    // decals by target first: owner 3 with material 7 gives 0x0000000300000007.
    SortKey = (uint64_t(owner) << 32) | material;
    m_pendingChanges = CHANGE_ALL;
    // A waiting decal still ages below, so a target that does not finish loading cannot keep it
    // alive beyond its time.
    if (m_pending)
        Generate();
    if (Application* app = Application::Instance())
        m_remainingLife -= float(app->GetDeltaSeconds());
    // An attached decal without a target has nothing to follow and goes, unless its generation is
    // still pending.
    if (m_remainingLife < 0.0f || TargetGone() || (m_attached && !m_target && !m_pending)) {
        RemoveSelf();
        return;
    }
    if (m_attached && m_target) {
        Matrix4 world;
        Vector3 position;
        Matrix4::TransformPoint(m_target->GetWorldMatrix(world), m_attachOffset, position);
        SetPosition(position);
    }
}

bool QuorlDecal::TargetGone() const
{
    // The mesh and skin are checked apart from the target because each is an object of its own
    // that can be deleted separately.
    return (m_target && m_target->IsDeleted()) || (m_mesh && m_mesh->IsDeleted()) || (m_skin && m_skin->IsDeleted());
}

float QuorlDecal::GetFade() const
{
    // With a total of 5, a remaining life of 4.8 gives 0.4 and one of 4.5 falls through to 1; near
    // the end, 0.3 left gives 0.3.
    if (m_remainingLife > m_totalLife - 0.5f)
        return 2.0f * (m_totalLife - m_remainingLife);
    return m_remainingLife > 1.0f ? 1.0f : m_remainingLife;
}

float QuorlDecal::GetOpacity() const
{
    const MaterialInstance* own = m_skin ? m_skin->GetMaterialInstance() : m_mesh ? m_mesh->GetMaterialInstance() : nullptr;
    const float alpha = own ? own->Alpha : 1.0f;
    // The smaller value counts, not the product: alpha 0.5 with fade 0.8 gives 0.5.
    return std::min(alpha, GetFade());
}

Vector3 QuorlDecal::GetDrawCentre() const
{
    return m_skin ? ToSpaceOf(MirroredWorld(*m_skin), Pos) : Pos;
}

void QuorlDecal::Render()
{
    auto* material = dynamic_cast<MaterialInstance*>(Material);
    if (GfxQuality() == 0 || m_triangleCount == 0 || !m_target || m_indices.empty() || !material)
        return;
    // The selection is kept but not drawn while the terrain is absent, loading or of another size.
    if (m_kind == TargetKind::Terrain && !TerrainUnchanged())
        return;
    const Vector3 centre = GetDrawCentre();
    const Vector4 sphere{centre.x, centre.y, centre.z, Radius};
    const bool onModel = m_kind == TargetKind::Skin;
    // The two material classes carry their own sphere and on-model fields; a material of another
    // class receives only the opacity.
    if (auto* quorl = dynamic_cast<QuorlMaterialInstance*>(material)) {
        quorl->decalSphere = sphere;
        quorl->decalOnModel = onModel;
    } else if (auto* particle = dynamic_cast<ParticleMaterialInstance*>(material)) {
        particle->decalSphere = sphere;
        particle->decalOnModel = onModel;
    }
    material->Alpha = GetOpacity();
    // Runs last because the material draws with the values stored above and calls back
    // RenderGeometry for the triangles.
    material->Render(this, 0);
}

void QuorlDecal::RenderGeometry(int32_t)
{
    switch (m_kind) {
    case TargetKind::Mesh: DrawOnMesh(); break;
    case TargetKind::Skin: DrawOnSkin(); break;
    case TargetKind::Terrain: DrawOnTerrain(); break;
    case TargetKind::None: break;
    }
}

void QuorlDecal::DrawOnMesh()
{
    Renderer* renderer = Renderer::Instance();
    MeshResource* resource = m_mesh ? m_mesh->GetMesh() : nullptr;
    if (!renderer || !resource || !resource->GetVertexBuffer())
        return;
    m_mesh->BindConstants();
    Matrix4 world = Matrix4::Identity;
    // Absolute part matrices already place the parts in the world, so applying the instance's
    // matrix as well would move them twice.
    if (!m_absoluteParts)
        m_mesh->GetWorldMatrix(world);
    renderer->SetTransform(kDecalWorldTransform, world);
    DrawSelection(resource->GetVertexBuffer(), resource->GetVertexBuffer()->GetVertexFormat(), 0);
}

void QuorlDecal::DrawOnSkin()
{
    Renderer* renderer = Renderer::Instance();
    SkinModel* model = m_skin ? m_skin->GetSkinModel() : nullptr;
    RenderBuffer* vertices = nullptr;
    RenderBuffer* indices = nullptr;
    // Both buffers are asked for, but only the vertices are used: the decal brings its own
    // indices.
    if (model)
        model->GetRenderBuffers(vertices, indices);
    if (!renderer || !vertices)
        return;
    m_skin->BindBoneConstants();
    // The same matrix whose inverse placed the centre in SelectOnSkin, so the triangles drawn are
    // those that were tested.
    renderer->SetTransform(kDecalWorldTransform, MirroredWorld(*m_skin));
    DrawSelection(vertices, vertices->GetVertexFormat(), 0);
}

void QuorlDecal::DrawOnTerrain()
{
    Renderer* renderer = Renderer::Instance();
    ITerrainSource* level = ITerrainSource::Current();
    QuorlHeightmap* terrain = level ? level->GetTerrain() : nullptr;
    // Tested again here because the terrain is fetched anew from the current level and its vertex
    // buffer may be absent.
    if (!renderer || !terrain || !TerrainUnchanged() || !terrain->GetVertexBuffer())
        return;
    renderer->SetTransform(kDecalWorldTransform, Matrix4::Identity);
    // The base vertex gives back what SelectOnTerrain subtracted: offset 300 on base 70000 reads
    // vertex 70300. The identity transform fits because the triangles were tested against the
    // world position directly.
    DrawSelection(terrain->GetVertexBuffer(), QuorlHeightmap::VertexFormatId(), int32_t(m_baseVertex));
}

// Expects a renderer to exist; the three callers check that before they come here.
void QuorlDecal::DrawSelection(RenderBuffer* vertices, uint32_t format, int32_t baseVertex)
{
    Renderer* renderer = Renderer::Instance();
    ShootManager* shots = ShootManager::Instance();
    uint16_t start = 0;
    const uint32_t count = m_triangleCount * 3;
    // The shared index buffer reports in `start` where these indices begin; if it does not accept
    // them, nothing is drawn and no render state has been touched.
    if (!shots || !shots->FillDecalIB(count, m_indices.data(), start))
        return;
    // Saved so that the decal's bias does not carry over into whatever is drawn next.
    const float bias = renderer->DepthBias, slope = renderer->SlopeDepthBias;
    renderer->SetDepthBias(kDepthBias, kSlopeDepthBias);
    renderer->SetPrimitiveType(kDecalTriangleList);
    renderer->SetVertexBuffer(vertices, 0);
    renderer->SetVertexFormat(format, 0, 0);
    renderer->DrawIndexed(count, start, baseVertex);
    renderer->SetDepthBias(bias, slope);
}
