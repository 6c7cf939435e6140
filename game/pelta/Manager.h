// The drawing back end of the sprite framework, one per process: display objects compose 2D
// transforms on its matrix stack, keep their colour and blend mode on its draw-state stack, and
// queue textured quads and texts; Render, called once at the end of a screen's draw, sends them to
// the renderer in screen space and empties the lists. Main thread only.
//
// Matrices are row vectors: a point (x, y) maps to (x m00 + y m10 + m30, x m01 + y m11 + m31);
// only those six values of an entry are used. The matrix stack starts with 256 identity entries
// and grows past them; a pop at its first entry is refused with an ERROR. The draw-state stack
// never becomes empty. At most 1,024 quads are drawn per Render; later ones are dropped.
#pragma once
#include "game/pelta/QuadBuffer.h"
#include "game/pelta/QuadRecords.h"
#include "game/pelta/Transform.h"

#include "engine/runtime/math/Matrix.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace PeltaFramework {

// A text cut as DrawText lays it out: its lines (each but the last keeps its '\n'), each line's
// width and the font's line height (0 without a font back end).
struct TextLines {
    std::vector<std::string> lines;
    std::vector<float> widths;
    float lineHeight = 0.0f;
};

// What MeasureText answers.
struct TextSize {
    float width = 0.0f;
    float lineHeight = 0.0f;
};

class Manager {
public:
    static constexpr std::size_t kInitialMatrices = 256;

    // The manager, made on the first call.
    static Manager* GetInstance();
    // Destroys the manager (its buffers and lists); a later GetInstance makes a fresh one. Its
    // buffers are the renderer's: destroy it while the renderer runs.
    static void DestroyInstance();

    Manager();
    ~Manager();
    Manager(const Manager&) = delete;
    Manager& operator=(const Manager&) = delete;

    // Matrix stack: push copies the top's six values into the next entry.
    void PushMatrix();
    void PopMatrix();
    // Translation by the position, rotation z, scale, translation by the pivot (in the scaled
    // axes); with `withColor` the draw state's colour is multiplied by the transform's.
    void ApplyTransform(const Transform& t, bool withColor);
    // Turns the top by the angle in degrees (positive: x axis towards y axis). Null does nothing.
    void RotateZ(const float* degrees);
    // The top as a record: rotation z, scale and position taken back out of the matrix, and the
    // draw state's colour.
    Transform GetCurrentTransform() const;
    // The matrix of `t` alone (steps of ApplyTransform from identity); the stack is unchanged.
    Tessaly::Matrix4 GetWorldTransform(const Transform& t) const;
    const Tessaly::Matrix4& GetTop() const { return matrices_[top_]; }
    // Entries above the first one in use.
    std::size_t GetMatrixDepth() const { return top_; }

    // Draw-state stack: PushState copies the current state; PopState on the last one resets it
    // to the default, otherwise removes it and sets the renderer's blend state 0.
    void PushState();
    void PopState();
    void SetColor(float a, float r, float g, float b);
    void SetBlendMode(int32_t mode);
    void SetSnap();
    void ClearSnap();
    void ResetColor();
    const DrawState& GetState() const { return states_.back(); }
    std::size_t GetStateDepth() const { return states_.size(); }

    // Counts one more quad of `texture` in `blendMode` into the batches: the last batch when it
    // has both, else a new batch after it (the empty batch is reused).
    void BatchQuad(int32_t blendMode, int32_t texture);
    // Writes the quad under the top matrix in the draw state's snap and `color`, and batches it
    // when it was written. False when the frame's quads are full.
    bool QueueQuad(const QuadVertex v[4], int32_t blendMode, int32_t texture, const Color& color);
    // Draws and clears everything queued: the batches (textured built-in shader, one indexed draw
    // each; each texture bound is marked used, so a drawn sheet is never unloaded as idle), then
    // the texts with their game fonts; the world transform ends as identity.
    void Render();

    // Text services; each leaves both stacks as it found them. A font handle is the size in the
    // low 16 bits and the font index in the high ones: index 0 the plain menu font, others the
    // alternate one.
    // Width of the whole text and the font's line height; 0 and 0 without a font back end.
    TextSize MeasureText(const std::string& text, uint32_t fontHandle);
    // The text with line breaks so that lines fit `maxWidth` where words allow; the number of
    // lines goes to `lineCount` when given (left unchanged for an empty text).
    std::string WrapText(uint32_t fontHandle, const std::string& text, int32_t maxWidth, int32_t* lineCount = nullptr);
    // Queues one text item placed by `t` under the top matrix, in the draw state's colour times
    // t's; positions and pivots of less than a whole unit are ignored. The pivot is in t's scaled
    // axes. Render draws the item with its capitals' tops at its position.
    void AddText(uint32_t fontHandle, const std::string& text, const Transform& t);
    // Queues one item per line: flags 0x01 left, 0x02 right, 0x10 centred (both axes), 0x04 top,
    // 0x08 bottom (later tests win); no bit hangs the text below and right of its position. A
    // scaled text is the text at scale 1 scaled about its aligned point.
    void DrawText(uint32_t fontHandle, const std::string& text, const uint32_t* flags, const Transform& t);
    // DrawText's two steps: cutting and measuring the lines, then queueing them.
    TextLines MeasureLines(uint32_t fontHandle, const std::string& text);
    void DrawLines(uint32_t fontHandle, const TextLines& text, const uint32_t* flags, const Transform& t);

    QuadBuffer& GetQuadBuffer() { return *quads_; }
    const std::vector<QuadBatch>& GetBatches() const { return batches_; }
    const std::vector<TextItem>& GetTexts() const { return texts_; }

private:
    // Translation += x row 0 + y row 1.
    static void MoveAlongRows(Tessaly::Matrix4& m, float x, float y);
    static void TurnRows(Tessaly::Matrix4& m, float degrees);
    static void ScaleRows(Tessaly::Matrix4& m, float x, float y);
    // ApplyTransform's steps without the colour.
    static void PlaceByTransform(Tessaly::Matrix4& m, const Transform& t);
    Tessaly::Matrix4& Top() { return matrices_[top_]; }
    void DrawBatches();
    void DrawTexts();

    std::vector<QuadBatch> batches_;
    std::vector<TextItem> texts_;
    std::unique_ptr<QuadBuffer> quads_;
    std::vector<DrawState> states_;
    std::vector<Tessaly::Matrix4> matrices_;
    std::size_t top_ = 0;
};

} // namespace PeltaFramework
