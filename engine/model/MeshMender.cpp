/*
 * Gives a triangle list smooth normals, tangents and binormals, splitting a vertex where the
 * triangles around it must not share one vector. Mend drives the work: it may first copy corners
 * whose texture coordinates wrap, then SetUp computes face vectors and lists the triangles at each
 * position. There, for one vector kind after another, Grow gathers edge-connected triangles into
 * groups and AssignGroups writes each group's normalised sum to its vertices. Vertices are only
 * appended, so input vertices keep their indices, and the mapping leads from each vertex to the
 * input vertex it came from.
 */
#include "engine/model/MeshMender.h"

#include "engine/model/SegmentTriangle.h"

#include <set>

namespace Tessaly {

namespace {

using SegmentTriangle::Cross;
using SegmentTriangle::Dot;

float Length(const Vector3& v)
{
    return Math::Sqrt(Dot(v, v));
}

// Exact comparison with no tolerance: corners that differ in the last bit count as separate
// positions and are not smoothed together.
bool SamePosition(const Vector3& a, const Vector3& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

// AssignGroups passes a Kind cast to int, so Kind must keep the order Normal, Tangent, Binormal
// here and in VertexVector.
const Vector3& FaceVector(const MeshMender::Triangle& t, int kind)
{
    return kind == 0 ? t.normal : kind == 1 ? t.tangent : t.binormal;
}

Vector3& VertexVector(MeshMender::Vertex& v, int kind)
{
    return kind == 0 ? v.normal : kind == 1 ? v.tangent : v.binormal;
}

} // namespace

bool MeshMender::CanSmoothChecker::Compare(const Vector3& a, const Vector3& b, float minCreaseCosine)
{
    Vector3 na, nb;
    Vector3::Normalize(a, na);
    Vector3::Normalize(b, nb);
    // A zero vector has no direction: it smooths only with another zero vector.
    if (na.IsZero() || nb.IsZero())
        return na.IsZero() && nb.IsZero();
    // The limit is the cosine of the widest angle still smoothed: 0.5 accepts up to 60 degrees,
    // and the -1 that Mend sets accepts up to opposite directions.
    return minCreaseCosine <= Dot(na, nb);
}

bool MeshMender::CanSmoothNormalsChecker::CanSmooth(const Triangle& a, const Triangle& b, float minCreaseCosine) const
{
    return Compare(a.normal, b.normal, minCreaseCosine);
}

bool MeshMender::CanSmoothTangentsChecker::CanSmooth(const Triangle& a, const Triangle& b, float minCreaseCosine) const
{
    return Compare(a.tangent, b.tangent, minCreaseCosine);
}

bool MeshMender::CanSmoothBinormalsChecker::CanSmooth(const Triangle& a, const Triangle& b, float minCreaseCosine) const
{
    return Compare(a.binormal, b.binormal, minCreaseCosine);
}

// Each index must be below vertices.size(), as it subscripts the array directly. Both arrays are
// changed in place, and the old contents of the mapping are dropped.
bool MeshMender::Mend(std::vector<Vertex>& vertices, std::vector<uint32_t>& indices, std::vector<uint32_t>& mapping,
                      bool fixWrapping)
{
    MinNormalsCreaseCosine = -1.0f;
    MinTangentsCreaseCosine = -1.0f;
    MinBinormalsCreaseCosine = -1.0f;
    WeightNormalsByArea = 1.0f;
    RespectExistingSplits = 0;
    mapping.clear();
    for (uint32_t i = 0; i < vertices.size(); ++i)
        mapping.push_back(i);
    // Runs before SetUp, whose tangents and binormals must come from the raised texture
    // coordinates and whose triangles must hold the copied corners' indices.
    if (fixWrapping)
        RepairWrapping(vertices, indices, mapping);
    SetUp(vertices, indices);
    // A split copies the whole vertex, so a tangent or binormal split keeps the normal already
    // written. Copies also keep their position, so the triangle lists made by SetUp stay valid
    // throughout.
    for (const auto& [position, list] : VertexChildren) {
        ProcessPosition(position, list, Kind::Normal, vertices, mapping);
        ProcessPosition(position, list, Kind::Tangent, vertices, mapping);
        ProcessPosition(position, list, Kind::Binormal, vertices, mapping);
    }
    // Splits redirect only the corners held in Triangles; this carries them to the caller's index
    // array.
    for (const Triangle& t : Triangles)
        for (int c = 0; c < 3; ++c)
            indices[t.id * 3 + c] = t.indices[c];
    for (Vertex& v : vertices)
        Orthogonalise(v);
    return true;
}

// Treats a triangle edge that spans more than half the texture as one crossing the seam, and
// raises its lower end by 1. With s of 0.9, 0.1 and 0.95, the second corner becomes 1.1. Only this
// triangle's corner moves to the copy; other triangles keep the original vertex.
void MeshMender::RepairWrapping(std::vector<Vertex>& vertices, std::vector<uint32_t>& indices,
                                std::vector<uint32_t>& mapping)
{
    for (size_t first = 0; first + 2 < indices.size(); first += 3) {
        uint32_t* corners = &indices[first];
        bool repaired[3] = {false, false, false};
        for (int coordinate = 0; coordinate < 2; ++coordinate) {
            auto value = [&](int corner) -> float& {
                Vertex& v = vertices[corners[corner]];
                return coordinate == 0 ? v.s : v.t;
            };
            for (int b = 0; b < 3; ++b) {
                int c = (b + 1) % 3;
                float e = value(b);
                float f = value(c);
                // Coordinates outside 0 to 1 are left alone, which also keeps a corner just raised
                // to 1.1 from being compared again.
                if (e < 0.0f || e > 1.0f || f < 0.0f || f > 1.0f || Math::Abs(e - f) <= 0.5f)
                    continue;
                int k = e > f ? c : b;
                // The flag outlasts the s pass, so a corner that wraps in t as well is raised in
                // its existing copy instead of being copied twice.
                if (repaired[k]) {
                    value(k) += 1.0f;
                    continue;
                }
                Vertex copy = vertices[corners[k]];
                (coordinate == 0 ? copy.s : copy.t) += 1.0f;
                mapping.push_back(mapping[corners[k]]);
                vertices.push_back(copy);
                corners[k] = uint32_t(vertices.size() - 1);
                repaired[k] = true;
            }
        }
    }
}

void MeshMender::SetUp(const std::vector<Vertex>& vertices, const std::vector<uint32_t>& indices)
{
    InputVertexCount = uint32_t(vertices.size());
    Triangles.clear();
    VertexChildren.clear();
    for (uint32_t id = 0; id < indices.size() / 3; ++id) {
        Triangle t{};
        for (int c = 0; c < 3; ++c)
            t.indices[c] = indices[id * 3 + c];
        t.id = id;
        t.group = -1;
        const Vertex& v0 = vertices[t.indices[0]];
        const Vertex& v1 = vertices[t.indices[1]];
        const Vertex& v2 = vertices[t.indices[2]];
        Vector3 edge1 = v1.position - v0.position;
        Vector3 edge2 = v2.position - v0.position;
        // The cross product's length is twice the triangle's area, so at a weight of 1 larger
        // triangles pull the summed normal harder. Lower weights blend in the unit normal.
        t.normal = Cross(edge1, edge2);
        if (WeightNormalsByArea < 1.0f) {
            Vector3 unit;
            Vector3::Normalize(t.normal, unit);
            t.normal = unit * (1.0f - WeightNormalsByArea) + t.normal * WeightNormalsByArea;
        }
        float du1 = v1.s - v0.s, dv1 = v1.t - v0.t;
        float du2 = v2.s - v0.s, dv2 = v2.t - v0.t;
        float det = du1 * dv2 - du2 * dv1;
        // Solves both edges for the position change per unit of s and t. Edge (1, 0, 0) with du
        // 0.5 and edge (0, 0, 1) with dv 0.5 give det 0.25 and k 4, so the tangent is (2, 0, 0). A
        // determinant near zero is not divided by.
        float k = Math::Abs(det) <= 0.0001f ? 1.0f : 1.0f / det;
        t.tangent = (edge1 * dv2 - edge2 * dv1) * k;
        t.binormal = (edge2 * du1 - edge1 * du2) * k;
        Triangles.push_back(t);
    }
    for (const Triangle& t : Triangles)
        for (uint32_t index : t.indices) {
            const Vector3& p = vertices[index].position;
            // Keyed by position, not index, so triangles that meet at a texture seam through
            // different vertices are still listed together.
            VertexChildren[Position{p.x, p.y, p.z}].push_back(t.id);
        }
}

// Group marks belong to one position and one kind, so they are reset before each pass.
void MeshMender::ProcessPosition(const Position& p, const std::vector<uint32_t>& list, Kind kind,
                                 std::vector<Vertex>& vertices, std::vector<uint32_t>& mapping)
{
    for (uint32_t id : list) {
        Triangles[id].processed = false;
        Triangles[id].group = -1;
    }
    std::vector<std::vector<uint32_t>> groups;
    for (uint32_t id : list)
        if (!Triangles[id].processed)
            Grow(id, list, kind, groups, vertices);
    AssignGroups(p, groups, kind, vertices, mapping);
}

// Flood fill over triangles that share an edge: it recurses into the first neighbour and loops on
// to the second. Groups are held by number because the outer vector may reallocate while it grows.
void MeshMender::Grow(uint32_t id, const std::vector<uint32_t>& list, Kind kind,
                      std::vector<std::vector<uint32_t>>& groups, const std::vector<Vertex>& vertices)
{
    static const CanSmoothNormalsChecker normals;
    static const CanSmoothTangentsChecker tangents;
    static const CanSmoothBinormalsChecker binormals;
    const CanSmoothChecker& checker =
        kind == Kind::Normal ? static_cast<const CanSmoothChecker&>(normals)
        : kind == Kind::Tangent ? static_cast<const CanSmoothChecker&>(tangents)
                                : static_cast<const CanSmoothChecker&>(binormals);
    float minCrease = kind == Kind::Normal    ? MinNormalsCreaseCosine
                      : kind == Kind::Tangent ? MinTangentsCreaseCosine
                                              : MinBinormalsCreaseCosine;
    int64_t current = id;
    while (current >= 0) {
        Triangle& t = Triangles[current];
        int64_t neighbours[2];
        FindNeighbours(t.id, list, vertices, neighbours[0], neighbours[1]);
        // A triangle joins each accepting neighbour's group in turn, so it may be listed twice.
        for (int64_t n : neighbours) {
            // A neighbour not yet visited has group -1 and is passed over here; it tests this
            // triangle when its own turn comes.
            if (n < 0 || Triangles[n].group < 0 || !checker.CanSmooth(t, Triangles[n], minCrease))
                continue;
            groups[Triangles[n].group].push_back(t.id);
            t.group = Triangles[n].group;
        }
        if (t.group < 0) {
            t.group = int32_t(groups.size());
            groups.push_back({t.id});
        }
        t.processed = true;
        if (neighbours[0] >= 0 && !Triangles[neighbours[0]].processed)
            Grow(uint32_t(neighbours[0]), list, kind, groups, vertices);
        // Checked only after the recursion, which may have reached the second neighbour by another
        // way round.
        current = neighbours[1] >= 0 && !Triangles[neighbours[1]].processed ? neighbours[1] : -1;
    }
}

// Keeps the first two edge-sharing triangles in list order, and -1 where there are fewer.
// Triangles that touch only at the point are not neighbours.
void MeshMender::FindNeighbours(uint32_t id, const std::vector<uint32_t>& list, const std::vector<Vertex>& vertices,
                                int64_t& first, int64_t& second) const
{
    first = second = -1;
    for (uint32_t other : list) {
        if (other == id || !SharesEdge(Triangles[id], Triangles[other], vertices))
            continue;
        if (first < 0) {
            first = other;
        } else {
            second = other;
            return;
        }
    }
}

// Compares positions in both directions, so neither different vertex indices nor the winding hides
// a shared edge.
bool MeshMender::SharesEdge(const Triangle& a, const Triangle& b, const std::vector<Vertex>& vertices) const
{
    for (int i = 0; i < 3; ++i) {
        const Vector3& a0 = vertices[a.indices[i]].position;
        const Vector3& a1 = vertices[a.indices[(i + 1) % 3]].position;
        for (int j = 0; j < 3; ++j) {
            const Vector3& b0 = vertices[b.indices[j]].position;
            const Vector3& b1 = vertices[b.indices[(j + 1) % 3]].position;
            if ((SamePosition(a0, b0) && SamePosition(a1, b1)) || (SamePosition(a0, b1) && SamePosition(a1, b0)))
                return true;
        }
    }
    return false;
}

void MeshMender::AssignGroups(const Position& p, const std::vector<std::vector<uint32_t>>& groups, Kind kind,
                              std::vector<Vertex>& vertices, std::vector<uint32_t>& mapping)
{
    const Vector3 position{p[0], p[1], p[2]};
    std::set<uint32_t> used;
    for (const std::vector<uint32_t>& group : groups) {
        Vector3 sum{0.0f, 0.0f, 0.0f};
        for (uint32_t id : group)
            sum = sum + FaceVector(Triangles[id], int(kind));
        Vector3 value;
        Vector3::Normalize(sum, value);
        std::set<uint32_t> assigned;
        for (uint32_t id : group) {
            for (int c = 0; c < 3; ++c) {
                uint32_t v = Triangles[id].indices[c];
                if (!SamePosition(vertices[v].position, position))
                    continue;
                // A vertex in `used` holds an earlier group's vector, which writing here would
                // overwrite.
                if (used.count(v) == 0) {
                    VertexVector(vertices[v], int(kind)) = value;
                } else {
                    // If two groups share vertex 7 of 20, the first writes 7; the second appends a
                    // copy as 20 and moves its own triangles' corners from 7 to 20.
                    Vertex copy = vertices[v];
                    VertexVector(copy, int(kind)) = value;
                    uint32_t w = uint32_t(vertices.size());
                    vertices.push_back(copy);
                    mapping.push_back(mapping[v]);
                    for (uint32_t member : group)
                        for (uint32_t& index : Triangles[member].indices)
                            if (index == v)
                                index = w;
                    v = w;
                }
                assigned.insert(v);
            }
        }
        // Added only once the group is finished, so that its own triangles go on sharing a vertex
        // instead of splitting it.
        used.insert(assigned.begin(), assigned.end());
    }
}

// Removes the normal's part from the tangent and binormal. The binormal comes from its own vector
// when both are usable, so mirrored texture coordinates keep their handedness.
void MeshMender::Orthogonalise(Vertex& v)
{
    Vector3& n = v.normal;
    if (Length(n) < 0.00001f)
        n = {0.0f, 1.0f, 0.0f};
    Vector3 t = v.tangent - n * Dot(v.tangent, n);
    Vector3 b = v.binormal - n * Dot(v.binormal, n) - t * Dot(v.binormal, t);
    Vector3::Normalize(t);
    Vector3::Normalize(b);
    float lengthT = Length(t);
    float lengthB = Length(b);
    // After normalising, a length this small marks a vector with no direction, as equal texture
    // coordinates on all corners give. It is rebuilt from the normal and the other vector if that
    // one is usable.
    if (lengthT <= 0.001f || lengthB <= 0.001f) {
        if (lengthT > 0.5f) {
            b = Cross(n, t);
        } else if (lengthB > 0.5f) {
            t = Cross(b, n);
        } else {
            // Neither vector is usable, so an axis stands in: a normal of (0, 1, 0) takes x, since
            // its cross product with y would be zero.
            Vector3 axis = n.y > n.x ? Vector3{1.0f, 0.0f, 0.0f} : Vector3{0.0f, 1.0f, 0.0f};
            t = Cross(n, axis);
            b = Cross(n, t);
        }
    } else if (Dot(t, b) > 0.999f) {
        // Tangent and binormal nearly coincide, so the binormal is made again at right angles to
        // the tangent.
        b = Cross(n, t);
    }
    v.tangent = t;
    v.binormal = b;
}

} // namespace Tessaly
