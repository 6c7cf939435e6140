/*
 * Flattens nested 2D transforms into lists of quads and texts, then draws the lists in one go.
 * Callers push, compose onto the stack tops, queue and pop; a quad is placed by the top matrix
 * when it is queued, so later stack changes don't move it. Matrices and draw states are on
 * separate stacks, and popping one leaves the other alone. Render draws the quad batches in queue
 * order, then the texts, and clears both lists.
 */
#include "game/pelta/Manager.h"

#include "engine/render/BaseTexture.h"
#include "engine/render/ImmediateRenderer.h"
#include "engine/render/Renderer.h"
#include "engine/render/TextureManager.h"
#include "engine/runtime/app/Log.h"

#include <cmath>

namespace PeltaFramework {

namespace {

constexpr float kRadiansPerDegree = 0.017453292f;
constexpr float kDegreesPerRadian = 57.295776f;
constexpr int32_t kWorldTransform = 0;

Manager* g_manager = nullptr;

} // namespace

void Manager::MoveAlongRows(Tessaly::Matrix4& m, float x, float y)
{
    // The offset is measured along the matrix's current axes: after a scale of 2, a move of 5
    // shifts the origin by 10.
    m.m[3][0] += x * m.m[0][0] + y * m.m[1][0];
    m.m[3][1] += x * m.m[0][1] + y * m.m[1][1];
}

void Manager::TurnRows(Tessaly::Matrix4& m, float degrees)
{
    const float angle = degrees * kRadiansPerDegree;
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    // Copied first because each new row mixes both old rows; writing in place would feed turned
    // values into the second row.
    const float r0x = m.m[0][0], r0y = m.m[0][1], r1x = m.m[1][0], r1y = m.m[1][1];
    m.m[0][0] = c * r0x + s * r1x;
    m.m[0][1] = c * r0y + s * r1y;
    m.m[1][0] = -s * r0x + c * r1x;
    m.m[1][1] = -s * r0y + c * r1y;
}

void Manager::ScaleRows(Tessaly::Matrix4& m, float x, float y)
{
    m.m[0][0] *= x;
    m.m[0][1] *= x;
    m.m[1][0] *= y;
    m.m[1][1] *= y;
}

void Manager::PlaceByTransform(Tessaly::Matrix4& m, const Transform& t)
{
    // The order matters, as each step works in the axes left by the one before. With position
    // (100, 50), no rotation, scale 2 and pivot (-10, -5), the origin ends at (80, 40).
    MoveAlongRows(m, t.positionX, t.positionY);
    TurnRows(m, t.rotationZ);
    ScaleRows(m, t.scaleX, t.scaleY);
    MoveAlongRows(m, t.pivotX, t.pivotY);
}

Manager* Manager::GetInstance()
{
    if (!g_manager)
        g_manager = new Manager();
    return g_manager;
}

void Manager::DestroyInstance()
{
    delete g_manager;
    g_manager = nullptr;
}

Manager::Manager()
    : quads_(std::make_unique<QuadBuffer>()), states_(1), matrices_(kInitialMatrices, Tessaly::Matrix4::Identity)
{
    // There is at least one batch at all times, so BatchQuad can look at the last one without a
    // test.
    batches_.push_back(QuadBatch{});
}

Manager::~Manager() = default;

void Manager::PushMatrix()
{
    // Growing comes before the references below are taken, since push_back may move the storage.
    if (top_ + 1 == matrices_.size())
        matrices_.push_back(Tessaly::Matrix4::Identity);
    const Tessaly::Matrix4& from = matrices_[top_];
    Tessaly::Matrix4& to = matrices_[top_ + 1];
    to.m[0][0] = from.m[0][0];
    to.m[0][1] = from.m[0][1];
    to.m[1][0] = from.m[1][0];
    to.m[1][1] = from.m[1][1];
    to.m[3][0] = from.m[3][0];
    to.m[3][1] = from.m[3][1];
    ++top_;
}

void Manager::PopMatrix()
{
    if (top_ == 0) {
        TESSALY_LOG_ERROR("%s", "PopMatrix at the first entry of the matrix stack: refused");
        return;
    }
    // The entry stays allocated and the next push overwrites its six values.
    --top_;
}

void Manager::ApplyTransform(const Transform& t, bool withColor)
{
    PlaceByTransform(Top(), t);
    // PopMatrix does not undo this; a caller that passes withColor needs a PushState and PopState
    // around it too.
    if (withColor)
        states_.back().color = states_.back().color * t.color;
}

void Manager::RotateZ(const float* degrees)
{
    if (degrees)
        TurnRows(Top(), *degrees);
}

Transform Manager::GetCurrentTransform() const
{
    const Tessaly::Matrix4& m = GetTop();
    // The angle comes from the x row alone, so a mirrored x axis reads as a half turn: scale (-1,
    // 1) comes back as a half turn with scale (1, -1), which is the same matrix. The pivot is
    // already part of the position and is not returned separately.
    const float angle = std::atan2(m.m[0][1], m.m[0][0]);
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    Transform t;
    t.rotationZ = angle * kDegreesPerRadian;
    t.scaleX = m.m[0][0] * c + m.m[0][1] * s;
    t.scaleY = m.m[1][1] * c - m.m[1][0] * s;
    t.positionX = m.m[3][0];
    t.positionY = m.m[3][1];
    t.color = states_.back().color;
    return t;
}

Tessaly::Matrix4 Manager::GetWorldTransform(const Transform& t) const
{
    Tessaly::Matrix4 m = Tessaly::Matrix4::Identity;
    PlaceByTransform(m, t);
    return m;
}

void Manager::PushState()
{
    states_.push_back(states_.empty() ? DrawState{} : states_.back());
}

void Manager::PopState()
{
    if (states_.size() == 1) {
        states_.back() = DrawState{};
        return;
    }
    states_.pop_back();
    if (Tessaly::Renderer* renderer = Tessaly::Renderer::Instance())
        renderer->SetBlendMode(0);
}

void Manager::SetColor(float a, float r, float g, float b)
{
    states_.back().color = {a, r, g, b};
}

void Manager::SetBlendMode(int32_t mode)
{
    states_.back().blendMode = mode;
}

void Manager::SetSnap()
{
    states_.back().snap = true;
}

void Manager::ClearSnap()
{
    states_.back().snap = false;
}

void Manager::ResetColor()
{
    states_.back().color = Color{};
}

void Manager::BatchQuad(int32_t blendMode, int32_t texture)
{
    QuadBatch& last = batches_.back();
    // Only the last batch is compared. Joining an earlier one with the same texture would change
    // which quads overlap which.
    if (last.blendMode == blendMode && last.textureId == texture) {
        ++last.quadCount;
    } else if (last.quadCount == 0) {
        // A batch is empty only at the start of a frame, so its first quad is 0.
        last = {texture, blendMode, 0, 1};
    } else {
        // Batches are contiguous runs: after one with first quad 0 and count 3, the next starts at
        // 3.
        batches_.push_back({texture, blendMode, last.firstQuad + last.quadCount, 1});
    }
}

bool Manager::QueueQuad(const QuadVertex v[4], int32_t blendMode, int32_t texture, const Color& color)
{
    // A quad that was not written must not be counted, or the ranges of later batches would no
    // longer match the buffer.
    if (quads_->AddQuad(v, GetTop(), states_.back().snap, color) < 0)
        return false;
    BatchQuad(blendMode, texture);
    return true;
}

void Manager::Render()
{
    Tessaly::Renderer* renderer = Tessaly::Renderer::Instance();
    if (renderer) {
        // Queued quads already carry their placement, so a leftover world transform would move
        // them a second time.
        renderer->SetTransform(kWorldTransform, Tessaly::Matrix4::Identity);
        renderer->SetCullMode(0);
    }
    if (Tessaly::ImmediateRenderer* immediate = Tessaly::ImmediateRenderer::Instance())
        immediate->Color(1.0f, 1.0f, 1.0f, 1.0f);
    DrawBatches();
    // Cleared even when DrawBatches returned early, so undrawn quads don't carry over into the
    // next frame.
    quads_->Clear();
    batches_.assign(1, QuadBatch{});
    // Texts come after all the quads, so a quad queued after a text is still drawn before it.
    DrawTexts();
    texts_.clear();
    if (renderer)
        renderer->SetTransform(kWorldTransform, Tessaly::Matrix4::Identity);
}

void Manager::DrawBatches()
{
    Tessaly::Renderer* renderer = Tessaly::Renderer::Instance();
    if (!renderer || !quads_->Upload())
        return;
    Tessaly::TextureManager* textures = Tessaly::TextureManager::Instance();
    int32_t boundTexture = -1;
    int32_t boundBlend = -1;
    bool first = true;
    for (const QuadBatch& batch : batches_) {
        if (batch.quadCount == 0)
            continue;
        // The first flag matters because -1 is also a valid "no texture" id: without it, a first
        // batch of texture -1 would keep whatever texture was bound before instead of binding
        // null.
        if (first || batch.textureId != boundTexture) {
            Tessaly::BaseTexture* texture = nullptr;
            if (textures && batch.textureId >= 0)
                texture = dynamic_cast<Tessaly::BaseTexture*>(textures->FindById(uint32_t(batch.textureId)));
            // A sheet is held by its id only: drawing it is what keeps it from being unloaded
            // as idle (its device texture would go and the quads would draw black).
            if (texture)
                texture->MarkUsed();
            renderer->SetTexture(0, texture);
            boundTexture = batch.textureId;
        }
        if (first || batch.blendMode != boundBlend) {
            if (batch.blendMode == 0 || batch.blendMode == 3)
                renderer->SetBlendMode(1);
            else if (batch.blendMode == 1 || batch.blendMode == 2)
                renderer->SetBlendMode(2);
            boundBlend = batch.blendMode;
        }
        first = false;
        quads_->Draw(batch.quadCount, batch.firstQuad);
    }
}

} // namespace PeltaFramework
